/*
 * Holds a fixed list of city names and hands every caller the same vector by reference.
 */
#include "common/capitals.h"

namespace zov {

// The reference stays valid until static objects are destroyed at exit, so callers may keep it;
// assigning the result to a plain auto variable copies every string.
const std::vector<std::string>& capitals() {
    // Built on the first call: concurrent first callers wait for one to finish, and if building
    // throws, the next call tries again. The order roughly follows the countries' English names:
    // Kabul, Tirana and Algiers come from Afghanistan, Albania and Algeria. Sorting by city would
    // therefore move entries, and inserting one before Tirana would shift it from index 1 to 2 and
    // all later ones with it. Accented names such as Malé take more bytes than letters in UTF-8,
    // so size() is no character count.
    static const std::vector<std::string> list{
        "Kabul", "Tirana", "Algiers", "Andorra la Vella", "Luanda", "St. John's", "Buenos Aires",
        "Yerevan", "Canberra", "Vienna", "Baku", "Nassau", "Manama", "Dhaka", "Bridgetown",
        "Minsk", "Brussels", "Belmopan", "Porto Novo", "Thimphu", "Sucre", "Sarajevo", "Gaborone",
        "Brasilia", "Bandar Seri Begawan", "Sofia", "Ouagadougou", "Bujumbura", "Phnom Penh",
        "Yaoundé", "Ottawa", "Praia", "Bangui", "N'Djamena", "Santiago", "Beijing", "Bogota",
        "Moroni", "San José", "Zagreb", "Havana", "Nicosia", "Prague", "Kinshasa", "Copenagen",
        "Djibouti", "Roseau", "Santo Domingo", "Dili", "Quito", "Cairo", "San Salvador", "Malabo",
        "Asmara", "Tallinn", "Mbabane", "Addis Ababa", "Suva", "Helsinki", "Paris", "Libreville",
        "Banjul", "Tbilisi", "Berlin", "Accra", "Athens", "St. George's", "Guatemala City",
        "Conakry", "Bissau", "Georgetown", "Port-au-Prince", "Tegucigalpa", "Budapest",
        "Reykjavík", "New Delhi", "Jakarta", "Tehran", "Baghdad", "Dublin", "Jerusalem", "Rome",
        "Yamoussoukro", "Kingston", "Tokyo", "Amman", "Astana", "Nairobi", "Tarawa", "Pyongyang",
        "Seoul", "Pristina", "Kuwait City", "Bishkek", "Vientiane", "Riga", "Beirut", "Maseru",
        "Monrovia", "Tripoli", "Vaduz", "Vilnius", "Luxembourg", "Antananarivo", "Lilongwe",
        "Kuala Lumpur", "Malé", "Bamako", "Valletta", "Majuro", "Nouakchott", "Port Louis",
        "Mexico City", "Palikir", "Chisinau", "Monaco", "Ulaanbaatar", "Podgorica", "Rabat",
        "Maputo", "Naypyidaw", "Windhoek", "Yaren", "Kathmandu", "Amsterdam", "Wellington",
        "Managua", "Niamey", "Abuja", "Skopje", "Oslo", "Muscat", "Islamabad", "Melekeok",
        "East Jerusalem", "Panama City", "Port Moresby", "Asunción", "Lima", "Manila", "Warsaw",
        "Lisbon", "Doha", "Brazzaville", "Bucharest", "Moscow", "Kigali", "Basseterre", "Castries",
        "Kingstown", "Apia", "San Marino", "São Tomé", "Riyadh", "Dakar", "Belgrade", "Victoria",
        "Freetown", "Singapore", "Bratislava", "Ljubljana", "Honiara", "Mogadishu", "Pretoria",
        "Juba", "Madrid", "Sri Jayawardenapura Kotte", "Khartoum", "Paramaribo", "Stockholm",
        "Bern", "Damascus", "Taipei", "Dushanbe", "Dodoma", "Bangkok", "Lomé", "Nukualofa",
        "Port of Spain", "Tunis", "Ankara", "Ashgabat", "Funafuti", "Kampala", "Kiev", "Abu Dhabi",
        "London", "Washington D.C.", "Montevideo", "Tashkent", "Port Vila", "Vatican City",
        "Caracas", "Hanoi", "Sana'a", "Lusaka", "Harare"};
    return list;
}

}  // namespace zov

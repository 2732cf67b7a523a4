// The layouts themselves are checked where they are declared; this suite
// compiles every record header and checks what the static checks cannot:
// that a record made without values is all zero bytes, padding included, so
// that copying it whole into a track or a file never carries stray bytes.
#include "platform/midi/channel_message.h"
#include "platform/midi/extended_tempo_event.h"
#include "platform/midi/meta_event.h"
#include "platform/midi/note_message.h"
#include "platform/midi/packet.h"
#include "platform/midi/packet_list.h"
#include "platform/midi/raw_data.h"
#include "platform/midi/user_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

using namespace platform::midi;

// Builds a T in memory that was filled with 0xAA first, so that any byte the
// initialisers leave alone shows up.
template <typename T>
bool defaultIsAllZero() {
    alignas(T) unsigned char storage[sizeof(T)];
    std::memset(storage, 0xAA, sizeof storage);
    const T* record = new (storage) T{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(RecordLayouts, ValueInitialisedRecordsAreAllZeroBytes) {
    EXPECT_TRUE(defaultIsAllZero<MIDINoteMessage>());
    EXPECT_TRUE(defaultIsAllZero<MIDIChannelMessage>());
    EXPECT_TRUE(defaultIsAllZero<ExtendedTempoEvent>());
    EXPECT_TRUE(defaultIsAllZero<MIDIPacket>());
    EXPECT_TRUE(defaultIsAllZero<MIDIPacketList>());
    EXPECT_TRUE(defaultIsAllZero<MIDIMetaEvent>());
    EXPECT_TRUE(defaultIsAllZero<MIDIRawData>());
    EXPECT_TRUE(defaultIsAllZero<MusicEventUserData>());
}

}  // namespace

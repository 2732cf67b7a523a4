#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zov {

// MIDI status bytes as values with display names. The channel statuses
// carry channel 0; `_0x4F` and `_0x5F` hold the undefined system statuses
// 0xF4 and 0xF5. The sequence writer, recorder and arranger classify events
// against these raw values.
struct MIDIStatus {
    enum Value : std::uint8_t {
        NoteOff = 0x80, NoteOn = 0x90, PolyPressure = 0xA0, ControlChange = 0xB0, ProgramChange = 0xC0,
        ChannelPressure = 0xD0, PitchBend = 0xE0, SysEx = 0xF0, MidiTimeCode = 0xF1, SongPosition = 0xF2,
        SongSelect = 0xF3, _0x4F = 0xF4, _0x5F = 0xF5, TuneRequest = 0xF6, EOX = 0xF7, Sync = 0xF8,
        _0xF9 = 0xF9, Start = 0xFA, Continue = 0xFB, Stop = 0xFC, _0xFD = 0xFD, ActiveSensing = 0xFE,
        SystemReset = 0xFF
    };

    // The case with that raw value; none for any other byte (0x91, 0x7F).
    static std::optional<Value> fromRawValue(std::uint8_t rawValue);

    // "Note On" for 0x90 ...; "Unknown MIDI Status" for every byte without a
    // case of its own, a channel status with a channel other than 0 included.
    static std::string getName(std::uint8_t number);

    // "0x" and the raw value in two upper-case digits: "0x90".
    static std::string getHex(Value number);
};

// MIDI controller numbers as values with display names. There are no cases
// for 0x2A to 0x39 and none above 0x7F.
struct MIDIControllers {
    enum Value : std::uint8_t {
        BankSelectMSB = 0x00, ModulationWheel = 0x01, BreathController = 0x02, _0x03 = 0x03,
        FootControllerMSB = 0x04, PortamentoTimeMSB = 0x05, DataEntry = 0x06, MainVolume = 0x07, Balance = 0x08,
        _0x09 = 0x09, Panorama = 0x0A, Expression = 0x0B, EffectControl1 = 0x0C, EffectControl2 = 0x0D,
        _0x0E = 0x0E, _0x0F = 0x0F, GeneralPurpose1 = 0x10, GeneralPurpose2 = 0x11, GeneralPurpose3 = 0x12,
        GeneralPurpose4 = 0x13, _0x14 = 0x14, _0x15 = 0x15, _0x16 = 0x16, _0x17 = 0x17, _0x18 = 0x18, _0x19 = 0x19,
        _0x1A = 0x1A, _0x1B = 0x1B, _0x1C = 0x1C, _0x1D = 0x1D, _0x1E = 0x1E, _0x1F = 0x1F, BankSelectLSB = 0x20,
        _0x21 = 0x21, _0x22 = 0x22, _0x23 = 0x23, _0x24 = 0x24, _0x25 = 0x25, _0x26 = 0x26, _0x27 = 0x27,
        _0x28 = 0x28, _0x29 = 0x29, _0x3A = 0x3A, _0x3B = 0x3B, _0x3C = 0x3C, _0x3D = 0x3D, _0x3E = 0x3E,
        _0x3F = 0x3F, Hold1 = 0x40, Portamento = 0x41, Sostenuto = 0x42, SoftPedal = 0x43, LegatoFootSwitch = 0x44,
        Hold2 = 0x45, SoundController1 = 0x46, SoundController2 = 0x47, SoundController3 = 0x48,
        SoundController4 = 0x49, SoundController5 = 0x4A, SoundController6 = 0x4B, SoundController7 = 0x4C,
        SoundController8 = 0x4D, SoundController9 = 0x4E, SoundController10 = 0x4F, GeneralPurpose5 = 0x50,
        GeneralPurpose6 = 0x51, GeneralPurpose7 = 0x52, GeneralPurpose8 = 0x53, PortamentoControl = 0x54,
        _0x55 = 0x55, _0x56 = 0x56, _0x57 = 0x57, _0x58 = 0x58, _0x59 = 0x59, _0x5A = 0x5A, Effect1Depth = 0x5B,
        Effect2Depth = 0x5C, Effect3Depth = 0x5D, Effect4Depth = 0x5E, Effect5Depth = 0x5F, DataIncrement = 0x60,
        DataDecrement = 0x61, NRPN_LSB = 0x62, NRPN_MSB = 0x63, RPN_LSB = 0x64, RPN_MSB = 0x65, _0x66 = 0x66,
        _0x67 = 0x67, _0x68 = 0x68, _0x69 = 0x69, _0x6A = 0x6A, _0x6B = 0x6B, _0x6C = 0x6C, _0x6D = 0x6D,
        _0x6E = 0x6E, _0x6F = 0x6F, _0x70 = 0x70, _0x71 = 0x71, _0x72 = 0x72, _0x73 = 0x73, _0x74 = 0x74,
        _0x75 = 0x75, _0x76 = 0x76, _0x77 = 0x77, AllSoundsOff = 0x78, ResetControllers = 0x79, LocalControl = 0x7A,
        AllNotesOff = 0x7B, OmniOff = 0x7C, OmniOn = 0x7D, MonoOn = 0x7E, PolyOn = 0x7F
    };

    static std::optional<Value> fromRawValue(std::uint8_t rawValue);

    // "Hold 1" for 64 ...; "Controller " and the number for the rest.
    static std::string getName(std::uint8_t number);

    // "0x" and the raw value in two upper-case digits: "0x40".
    static std::string getHex(Value number);
};

// Meta-event types of standard MIDI files as values with display names, and
// the library's own types outside the standard's range (0xF0 to 0xF3, 0xFF).
// The names keep their original spellings ("Meta Kex").
struct METATags {
    enum Value : std::uint8_t {
        META_SEQUENCENUMBER = 0x00, META_TEXTf = 0x01, META_COPYRIGHT = 0x02, META_TRACKNAME = 0x03,
        META_INSTRUMENTNAME = 0x04, META_LYRICS = 0x05, META_MARKER = 0x06, META_CUEPOINT = 0x07,
        META_PROGRAMNAME = 0x08, META_DEVICENAME = 0x09, META_CHANNELPREFIX = 0x20, META_MIDIPORT = 0x21,
        META_EOT = 0x2F, META_SETTEMPO = 0x51, META_SMTPOFFSET = 0x54, META_TIMESIGNATURE = 0x58,
        META_KEYSIGNATURE = 0x59, META_SPECIFIC = 0x7F, META_SYSEX = 0xF0, META_UNKNOWN = 0xFF,
        META_EXTENDEDNOTE = 0xF1, META_AUPARAMETER = 0xF2, META_AUPRESET = 0xF3
    };

    static std::optional<Value> fromRawValue(std::uint8_t rawValue);

    // "Meta Set Tempo" for 0x51 ...; "Meta Unknown" for every other byte.
    static std::string getName(std::uint8_t number);
};

}  // namespace zov

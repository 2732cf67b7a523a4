"""Lists what an independent reader of MIDI files (mido) finds in each file
named on the command line, one line per event, in a form the tests write for
the sequences they saved:

    == <path>
    <track> on <tick> <channel> <key> <velocity>
    <track> off <tick> <channel> <key> <velocity>
    <track> tempo <tick> <microseconds per beat>
    <track> meta <tick> <type> <payload in hex>
    <track> message <tick> <bytes in hex>
    <track> sysex <tick> <bytes in hex>

Ticks are absolute. A note-on of velocity 0 is listed as a note-off; the end
of a track is not listed.
"""
import sys

import mido


def hexbytes(values):
    return "".join("%02X" % value for value in values)


def meta_payload(message):
    raw = message.bytes()  # FF, type, length as a variable-length quantity, data
    index = 2
    while raw[index] & 0x80:
        index += 1
    return raw[index + 1:]


def main(paths):
    for path in paths:
        print("==", path)
        midi = mido.MidiFile(path)
        for number, track in enumerate(midi.tracks):
            tick = 0
            for message in track:
                tick += message.time
                if message.type == "end_of_track":
                    continue
                if message.type == "note_on" and message.velocity > 0:
                    print(number, "on", tick, message.channel, message.note, message.velocity)
                elif message.type in ("note_on", "note_off"):
                    print(number, "off", tick, message.channel, message.note, message.velocity)
                elif message.type == "set_tempo":
                    print(number, "tempo", tick, message.tempo)
                elif message.is_meta:
                    raw = message.bytes()
                    print(number, "meta", tick, "%02X" % raw[1], hexbytes(meta_payload(message)))
                elif message.type == "sysex":
                    print(number, "sysex", tick, hexbytes(message.data))
                else:
                    print(number, "message", tick, hexbytes(message.bytes()))


if __name__ == "__main__":
    main(sys.argv[1:])

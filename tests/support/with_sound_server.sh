#!/usr/bin/env bash
# Runs a suite against a PulseAudio server of its own, as the suite meets the
# person's server in a desktop session with PulseAudio: ALSA's default device
# is then PulseAudio's (its plugin for ALSA hands the sound to the server),
# and every program that looks for ALSA's devices, PortAudio's start among
# them, opens it.
#
#   tests/support/with_sound_server.sh PROGRAM [ARGUMENT...]
#
# The server plays into a null sink and keeps everything in a folder of its
# own under the temporary folder, which goes with it however this script
# ends (at the latest once the suite and the server have ended too): its
# socket, its state, the cookie and client settings the suite gets. It is
# no one's session server: its environment names no display and no message
# bus, and the suite reaches it alone (PULSE_SERVER), never the person's
# nor one started for the person (autospawn). It dies
# with this script, however that ends (its parent's death signal;
# pulseaudio runs as root too, with a warning). The suite must reach it: a
# suite that never connects checks nothing against it and fails its entry.
#
# Exit status: the suite's; 77, which its CTest entry takes for a skip, with a
# line saying why, where no server can be started here.
set -uo pipefail

say() { echo "with_sound_server: $*" >&2; }
skip() {
    say "$*; the suite is not run against a PulseAudio server of its own"
    exit 77
}

if [[ $# -eq 0 ]]; then
    say "usage: $0 PROGRAM [ARGUMENT...]"
    exit 2
fi
if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    skip "PulseAudio is not installed (scripts/install-deps leaves it out where PipeWire serves ALSA or PulseAudio's programs, or apt cannot install it)"
fi
if ! compgen -G "/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so" >/dev/null; then
    skip "PulseAudio's plugin for ALSA (libasound2-plugins) is not installed"
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/zov-sound-server.XXXXXX") || skip "no folder for it could be made"
# CTest kills an entry's processes, each that descends from it, at its
# timeout and as a person interrupts it (Ctrl-C), before a trap here could
# remove the folder. A keeper that descends from none of them (forked
# away, in a session of its own) removes it once every process that holds
# its pipe has ended (this script, the server, the suite), where the folder
# there is still the one made here (its device and inode).
if ! made=$(stat -c %d:%i "$folder"); then
    rmdir "$folder"
    skip "the folder $folder made for it cannot be looked at"
fi
exec {keeper}> >(exec setsid --fork bash -c 'cat >/dev/null; [[ $(stat -c %d:%i "$1" 2>/dev/null) == "$2" ]] && rm -rf -- "$1"' \
    keeper "$folder" "$made" >/dev/null 2>&1)
server=
finish() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$folder"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

socket=$folder/native
# A socket's address holds 107 bytes of its path: the server would make its
# socket at a path cut short, outside the folder, and one that every entry
# under the same long TMPDIR would share.
if (($(printf %s "$socket" | wc -c) > 107)); then
    skip "its socket would be $socket, longer than a socket's address holds (107 bytes; TMPDIR is long)"
fi
log=$folder/server.log
{
    echo "load-module module-null-sink"
    echo "load-module module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=$socket"
} >"$folder/server.pa" || skip "its configuration could not be written into $folder"
# The suite's side: this server alone, no autospawn, and a cookie and runtime
# folder of its own rather than the person's under ~/.config/pulse.
echo "autospawn = no" >"$folder/client.conf" || skip "the client settings could not be written into $folder"
export PULSE_SERVER=unix:$socket PULSE_COOKIE=$folder/cookie PULSE_CLIENTCONFIG=$folder/client.conf \
    PULSE_RUNTIME_PATH=$folder/runtime

env -i PATH="$PATH" HOME="$folder" XDG_RUNTIME_DIR="$folder" XDG_CONFIG_HOME="$folder/config" \
    PULSE_STATE_PATH="$folder/state" PULSE_RUNTIME_PATH="$folder/server-runtime" \
    setpriv --pdeathsig KILL \
    pulseaudio -n -F "$folder/server.pa" --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
    --realtime=no --high-priority=no --log-level=info --log-target=stderr >"$log" 2>&1 &
server=$!
# Waited for until it answers, or has ended; a server that neither answers
# nor ends is the entry's timeout's.
until pactl info >/dev/null 2>&1; do
    if ! kill -0 "$server" 2>/dev/null; then
        wait "$server"
        status=$?
        server=
        skip "pulseaudio ended as it started (status $status): $(tail -n 3 "$log" | tr '\n' ' ')"
    fi
    sleep 0.1
done

connections() { grep -c "Client authenticated" "$log"; }
before=$(connections)
"$@"
status=$?
if [[ $status -eq 0 && $(connections) -eq $before ]]; then
    say "the suite never connected to the server, so it checked nothing against one; run another suite that reaches the sound card against it"
    status=1
fi
exit "$status"

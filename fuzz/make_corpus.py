#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

MIDI files are built byte by byte; OSC files are written as text. The object harnesses read
their input through FuzzedDataProvider, so their seeds are a file part and a few program bytes.
Run again after changing it; the output is deterministic. Inputs of faults found are kept
apart, in fuzz/regressions/<target>/, which this script does not touch.
"""
import os
import random
import shutil

here = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261221)


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def be(v, n):
    return v.to_bytes(n, "big")


def track_body(events):
    return b"".join(vlq(d) + bytes(b) for d, b in events)


def chunk(kind, body):
    return kind + be(len(body), 4) + body


def smf(division, tracks, fmt=None):
    if fmt is None:
        fmt = 1 if len(tracks) > 1 else 0
    out = b"MThd" + be(6, 4) + be(fmt, 2) + be(len(tracks), 2) + be(division, 2)
    return out + b"".join(chunk(b"MTrk", track_body(t)) for t in tracks)


EOT = (0, [0xFF, 0x2F, 0x00])
tempo = lambda d, us: (d, [0xFF, 0x51, 0x03, us >> 16, (us >> 8) & 255, us & 255])
note_on = lambda d, ch, n, v: (d, [0x90 | ch, n, v])
note_off = lambda d, ch, n: (d, [0x80 | ch, n, 0])

simple = [tempo(0, 500000), note_on(0, 0, 60, 100), note_off(96, 0, 60), note_on(0, 9, 36, 127),
          (10, [0xB0, 7, 64]), (10, [0xC0, 5]), (5, [0xD0, 30]), (5, [0xE0, 0, 64]), (5, [0xA0, 60, 20]),
          note_off(96, 9, 36), EOT]
running = [note_on(0, 1, 60, 90), (48, [62, 90]), (48, [64, 90]), (48, [60, 0]), (0, [62, 0]), (0, [64, 0]), EOT]
sysex = [(0, [0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7]), (0, [0xF7, 0x02, 0xF3, 0x01]),
         (0, [0xFF, 0x03, 0x04] + [ord(c) for c in "song"]),
         note_on(10, 2, 70, 50), (0, [0xFF, 0x7F, 0x00]), note_off(20, 2, 70), EOT]
tempi = [tempo(0, 400000), note_on(0, 0, 50, 80), tempo(240, 1000000), note_off(240, 0, 50), tempo(0, 0),
         note_on(1, 0, 51, 80), note_off(0x0FFFFFFF, 0, 51), EOT]

midi_files = {
    "simple": smf(96, [simple]),
    "running": smf(480, [running]),
    "sysex": smf(96, [sysex]),
    "tempi": smf(1, [tempi]),
    "two_tracks": smf(96, [[tempo(0, 600000), EOT], simple]),
    "smpte25": smf((256 - 25) << 8 | 40, [simple]),
    "smpte30_1000": smf((256 - 25) << 8 | 40, [running]),
    "no_eot": smf(96, [[note_on(0, 0, 60, 1), note_off(10, 0, 60)]]),
    "empty_track": smf(96, [[EOT]]),
    "format2": smf(96, [simple, running], fmt=2),
}
# Faults a reader must refuse without reading past the end.
broken = {
    "truncated_header": smf(96, [simple])[:11],
    "truncated_track": smf(96, [simple])[:30],
    "long_track_len": b"MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(96, 2) + b"MTrk" + be(1000, 4) + b"\x00\x90",
    "zero_division": smf(0, [simple]),
    "data_without_status": smf(96, [[(0, [60, 100]), EOT]]),
    "long_vlq": b"MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(96, 2) + chunk(b"MTrk", b"\xff\xff\xff\xff\x7f\x90\x3c\x40"),
    "meta_len_past_end": smf(96, [[(0, [0xFF, 0x01, 0x7F, 65]), EOT]]),
    "realtime_in_file": smf(96, [[(0, [0xF8]), EOT]]),
    "big_header": b"MThd" + be(0xFFFFFFFF, 4) + be(0, 2),
    "other_chunk": b"MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(96, 2) + chunk(b"XFIH", b"abc") +
                   chunk(b"MTrk", track_body(simple)),
}


def framed(division, tracks):
    """The framed form of midi_file(): an even byte, the division word, the track count - 1."""
    body = b"".join(track_body(t) for t in tracks)
    return bytes([0]) + be(division, 2) + bytes([len(tracks) - 1]) + body


def write(target, name, data):
    d = os.path.join(here, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def program(n):
    return bytes(rng.randrange(256) for _ in range(n))


def main():
    shutil.rmtree(os.path.join(here, "corpus"), ignore_errors=True)

    for name, data in list(midi_files.items()) + list(broken.items()):
        write("midifile", name, b"\x01" + data)
    write("midifile", "framed_simple", framed(96, [simple]))
    write("midifile", "framed_running", framed(480, [running, sysex]))

    osc = {
        "basic": "# written by oscseq Mon Dec 21 10:00:00 2026\n# delta     /oscaddr value\n"
                 "      0.00  /fx:gain/gain 0.5\n    250.00  /fx:gain/gain 0.75\n      0.00  /s:organ/vol 0.3\n",
        "no_header": "0 /a 1\n10 /b 2\n",
        "odd_numbers": "1e3 /a -0\n-5 /b nan\ninf /c -inf\n0x10 /d 1e-320\n",
        "blank_lines": "\n\n# c\n0 /a 1\n\n",
        "crlf": "0 /a 1\r\n5 /b 2\r\n",
        "no_newline_at_end": "0 /a 1",
        "bad_line": "0 /a 1\nnot a line\n",
        "missing_value": "0 /a\n",
        "long_address": "0 /" + "x" * 300 + " 1\n",
        "nul_byte": "0 /a\x00b 1\n",
    }
    for name, text in osc.items():
        write("osc_file", name, text.encode("latin-1"))

    for i in range(8):
        write("make_gui", f"random{i}", program(64 + 32 * i))
        write("hosts", f"random{i}", program(128 + 64 * i))

    # midiseq: a MIDI file part, the program, then the file part's length (high byte last).
    for i, (name, data) in enumerate(list(midi_files.items())[:6]):
        f = b"\x01" + data
        write("midiseq", name, f + program(96) + bytes([len(f) & 255, len(f) >> 8]))
    f = framed(96, [simple])
    write("midiseq", "framed", f + program(96) + bytes([len(f) & 255, len(f) >> 8]))

    # oscseq: the file text ended by a backslash and another character, then the program.
    for name, text in list(osc.items())[:6]:
        write("oscseq", name, text.replace("\\", "").encode("latin-1") + b"\\x" + program(160))

    # patch: the MIDI file part, the OSC text ended as above, the program, the MIDI part's length.
    for i, (mname, oname) in enumerate(zip(list(midi_files)[:5], list(osc)[:5])):
        f = b"\x01" + midi_files[mname]
        text = osc[oname].replace("\\", "").encode("latin-1")
        write("patch", f"{mname}_{oname}", f + text + b"\\x" + program(200) + bytes([len(f) & 255, len(f) >> 8]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the two demo firmware images the updater embeds when no real
firmware is given to the build (TERVAL_FIRMWARE_452 / TERVAL_FIRMWARE_4620).

The program bytes are pseudo-random PIC18 instruction words from a fixed seed,
so the files come out byte for byte the same on every run. They are not a
working program; they exercise every path a real image takes: several code
ranges with gaps, ID locations, configuration bytes and data EEPROM, with
CRLF line ends as MPLAB writes them.

Usage: make_demo_images.py [OUTPUT_DIR]   (default: this script's folder)
"""
import os
import sys


class XorShift32:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x


def instruction_words(rng, count, max_word):
    """Yields 16-bit words shaped like PIC18 instructions."""
    words = []
    while len(words) < count:
        r = rng.next()
        kind = r % 12
        lo = (r >> 8) & 0xFF
        if kind == 0:
            words.append(0x0E00 | lo)                   # MOVLW k
        elif kind == 1:
            words.append(0x6E00 | lo)                   # MOVWF f, ACCESS
        elif kind == 2:
            words.append(0x8000 | ((r >> 16) & 0x0F) << 8 | lo)  # BSF f, b
        elif kind == 3:
            words.append(0x9000 | ((r >> 16) & 0x0F) << 8 | lo)  # BCF f, b
        elif kind == 4:
            words.append(0x5000 | ((r >> 16) & 0x03) << 8 | lo)  # MOVF f, d, a
        elif kind == 5:
            words.append(0x2400 | ((r >> 16) & 0x03) << 8 | lo)  # ADDWF f, d, a
        elif kind == 6:
            words.append(0xB000 | ((r >> 16) & 0x0F) << 8 | lo)  # BTFSC f, b
        elif kind == 7:
            words.append(0xD000 | (r >> 16) & 0x07FF)   # BRA n
        elif kind == 8 and len(words) + 2 <= count:
            target = ((r >> 12) % max_word) & 0xFFFFF
            words.append(0xEC00 | (target & 0xFF))      # CALL k
            words.append(0xF000 | (target >> 8) & 0x0FFF)
        elif kind == 9:
            words.append(0x0012)                        # RETURN
        elif kind == 10:
            words.append(0x0000)                        # NOP
        else:
            words.append(0x6A00 | lo)                   # CLRF f, ACCESS
    return words[:count]


def record(rtype, address, data):
    body = [len(data), (address >> 8) & 0xFF, address & 0xFF, rtype] + list(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + "".join("%02X" % b for b in body + [checksum])


def extended(segment):
    return record(0x04, 0, [(segment >> 8) & 0xFF, segment & 0xFF])


def program_records(rng, ranges, program_words):
    lines = []
    for start, end in ranges:
        words = instruction_words(rng, (end - start) // 2, program_words)
        data = []
        for w in words:
            data += [w & 0xFF, w >> 8]
        for offset in range(0, len(data), 16):
            lines.append(record(0x00, start + offset, data[offset:offset + 16]))
    return lines


def image(seed, ranges, program_words, config_records, eeprom_bytes):
    rng = XorShift32(seed)
    lines = [extended(0x0000)]
    lines += program_records(rng, ranges, program_words)
    lines.append(extended(0x0020))
    lines.append(record(0x00, 0, [0x26, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF]))
    lines.append(extended(0x0030))
    for offset, data in config_records:
        lines.append(record(0x00, offset, data))
    lines.append(extended(0x00F0))
    lines.append(record(0x00, 0, [rng.next() & 0xFF for _ in range(eeprom_bytes)]))
    lines.append(record(0x01, 0, []))
    return "".join(line + "\r\n" for line in lines)


# PIC18F452, module 2.6. CONFIG1H: HS oscillator, OSCEN off (E2h: the unused
# high bits set as MPLAB writes them; loading masks them off). CONFIG2L: BOR on
# at 4.2 V, PWRT on. CONFIG2H: WDT off. CONFIG3H: CCP2 on RC1. CONFIG4L:
# debugger off, LVP off, stack reset on. No code or table-read protection:
# the updater sets protection itself after verifying.
IMAGE_452 = dict(
    seed=0x452A26,
    ranges=[(0x0000, 0x0020), (0x0100, 0x2A00), (0x3000, 0x5400),
            (0x6000, 0x6C00), (0x7F00, 0x7F6A)],
    program_words=0x4000,
    config_records=[(0, [0xFF, 0xE2, 0x06, 0x0E, 0xFF, 0x01, 0x81,
                         0xFF, 0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40])],
    eeprom_bytes=16,
)

# PIC18F4620, module 2.7, configuration in the pieces MPLAB writes it.
# CONFIG1H: HS oscillator, no fail-safe monitor, no switch-over. CONFIG2L:
# BOR in hardware at 4.2 V, PWRT on. CONFIG2H: WDT off. CONFIG3H: MCLR on,
# PORTB digital, CCP2 on RC1. CONFIG4L: debugger off, no extended
# instructions, LVP off, stack reset on.
IMAGE_4620 = dict(
    seed=0x4620A27,
    ranges=[(0x0000, 0x0040), (0x0200, 0x3A00), (0x4000, 0x7C00),
            (0x8800, 0xA800), (0xC000, 0xCC00), (0xFF00, 0xFFC0)],
    program_words=0x8000,
    config_records=[(0, [0x00, 0x02]), (2, [0x0E, 0x1E]), (5, [0x81, 0x81]),
                    (8, [0x0F, 0xC0, 0x0F, 0xE0, 0x0F, 0x40])],
    eeprom_bytes=32,
)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, layout in (("terv_452_demo.hex", IMAGE_452), ("terv_4620_demo.hex", IMAGE_4620)):
        with open(os.path.join(out_dir, name), "w", newline="") as f:
            f.write(image(**layout))


if __name__ == "__main__":
    main()

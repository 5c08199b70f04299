#!/usr/bin/env python3
"""The message tables of a Windows program, or of the message file they are
compiled from, as lines that compare with diff:

    LANGUAGE <tab> MESSAGE-ID <tab> ENCODING <tab> TEXT

LANGUAGE and MESSAGE-ID in hexadecimal ("0804", "400003E8"), ENCODING
"utf-16" or "ansi" (how the entry is stored), TEXT with its final line
break dropped and any other written as \\n (and \\r, \\t, \\\\).

    message_table.py PROGRAM.exe   the RT_MESSAGETABLE resources (type 11)
    message_table.py --mc FILE.mc  what windmc -U makes of FILE.mc (UTF-8)

A file that is not a PE image, is cut short, points outside itself or has
no message table is refused with one line on standard error, status 1.
"""
import struct
import sys

RT_MESSAGETABLE = 11
MESSAGE_RESOURCE_UNICODE = 1


class Unreadable(Exception):
    pass


class Image:
    """A PE image's bytes and its sections, read with every bound checked."""

    def __init__(self, data):
        self.data = data
        if self.bytes_at(0, 2) != b"MZ":
            raise Unreadable("not a PE image (no MZ header)")
        pe = self.u32(0x3C)
        if self.bytes_at(pe, 4) != b"PE\0\0":
            raise Unreadable("not a PE image (no PE signature)")
        coff = pe + 4
        sections = self.u16(coff + 2)
        optional_size = self.u16(coff + 16)
        optional = coff + 20
        magic = self.u16(optional)
        if magic == 0x10B:
            directories = optional + 96
        elif magic == 0x20B:
            directories = optional + 112
        else:
            raise Unreadable("unknown optional header 0x%X" % magic)
        if self.u32(directories - 4) <= 2:
            raise Unreadable("no resource directory")
        self.resource_rva = self.u32(directories + 2 * 8)
        if self.resource_rva == 0:
            raise Unreadable("no resources")
        self.sections = []
        table = optional + optional_size
        for index in range(sections):
            entry = table + 40 * index
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack(
                "<IIII", self.bytes_at(entry + 8, 16))
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset, raw_size))

    def bytes_at(self, offset, size):
        if offset < 0 or size < 0 or offset + size > len(self.data):
            raise Unreadable("cut short: %d bytes wanted at offset %d of %d" % (size, offset, len(self.data)))
        return self.data[offset:offset + size]

    def u16(self, offset):
        return struct.unpack("<H", self.bytes_at(offset, 2))[0]

    def u32(self, offset):
        return struct.unpack("<I", self.bytes_at(offset, 4))[0]

    def offset_of(self, rva, size):
        """The file offset of `size` bytes at `rva`, all in one section's raw data."""
        for virtual_address, virtual_size, raw_offset, raw_size in self.sections:
            if virtual_address <= rva and rva + size <= virtual_address + min(virtual_size, raw_size):
                return raw_offset + rva - virtual_address
        raise Unreadable("address 0x%X (%d bytes) is in no section's data" % (rva, size))


def directory_entries(image, base, offset, depth):
    """(id, is_directory, offset) of the resource directory at base + offset."""
    if depth > 3:
        raise Unreadable("resource directories nested too deep")
    start = image.offset_of(base + offset, 16)
    named, numbered = struct.unpack("<HH", image.bytes_at(start + 12, 4))
    entries = []
    for index in range(named + numbered):
        name, target = struct.unpack("<II", image.bytes_at(start + 16 + 8 * index, 8))
        entries.append((None if name & 0x80000000 else name, bool(target & 0x80000000), target & 0x7FFFFFFF))
    return entries


def message_tables(image):
    """(language, bytes) of every RT_MESSAGETABLE resource."""
    base = image.resource_rva
    tables = []
    for type_id, is_directory, offset in directory_entries(image, base, 0, 1):
        if type_id != RT_MESSAGETABLE:
            continue
        if not is_directory:
            raise Unreadable("the message table type is not a directory")
        for _, named_directory, names_offset in directory_entries(image, base, offset, 2):
            if not named_directory:
                raise Unreadable("a message table name is not a directory")
            for language, language_directory, data_offset in directory_entries(image, base, names_offset, 3):
                if language_directory or language is None:
                    raise Unreadable("a message table language is not data")
                entry = image.offset_of(base + data_offset, 16)
                rva, size = struct.unpack("<II", image.bytes_at(entry, 8))
                tables.append((language, image.bytes_at(image.offset_of(rva, size), size)))
    if not tables:
        raise Unreadable("no message table")
    return tables


def messages(language, table):
    """The lines of one message table resource."""
    def at(offset, size):
        if offset + size > len(table):
            raise Unreadable("message table 0x%04X cut short at offset %d" % (language, offset))
        return table[offset:offset + size]

    lines = []
    (blocks,) = struct.unpack("<I", at(0, 4))
    if 4 + 12 * blocks > len(table):
        raise Unreadable("message table 0x%04X claims %d blocks in %d bytes" % (language, blocks, len(table)))
    for block in range(blocks):
        low, high, offset = struct.unpack("<III", at(4 + 12 * block, 12))
        if high < low or high - low > 0xFFFF:
            raise Unreadable("message table 0x%04X has a block from 0x%X to 0x%X" % (language, low, high))
        for message_id in range(low, high + 1):
            length, flags = struct.unpack("<HH", at(offset, 4))
            if length < 4:
                raise Unreadable("message 0x%X is %d bytes long" % (message_id, length))
            raw = at(offset + 4, length - 4)
            if flags & MESSAGE_RESOURCE_UNICODE:
                if len(raw) % 2:
                    raise Unreadable("message 0x%X has an odd number of UTF-16 bytes" % message_id)
                text, encoding = raw.decode("utf-16-le", "strict"), "utf-16"
            else:
                text, encoding = raw.decode("latin-1"), "ansi"
            lines.append(line(language, message_id, encoding, text.rstrip("\0")))
            offset += length
    return lines


def line(language, message_id, encoding, text):
    if text.endswith("\r\n"):
        text = text[:-2]
    elif text.endswith("\n"):
        text = text[:-1]
    escaped = text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")
    return "%04X\t%08X\t%s\t%s" % (language, message_id, encoding, escaped)


def program_lines(path):
    with open(path, "rb") as file:
        image = Image(file.read())
    lines = []
    for language, table in message_tables(image):
        lines.extend(messages(language, table))
    return lines


def source_lines(path):
    """What windmc makes of a message file: the header's severities and
    languages, then each message's ID, severity and texts (lines up to one
    holding only "."). Facility, customer bit and other keywords are not
    used by our files and are refused."""
    severities = {"Success": 0, "Informational": 1, "Warning": 2, "Error": 3}
    languages = {"English": 0x409}
    with open(path, encoding="utf-8") as file:
        source = file.read().splitlines()
    lines = []
    message_id = severity = None
    index = 0

    def names_list(first):
        nonlocal index
        text = first
        while ")" not in text:
            index += 1
            text += " " + source[index]
        names = {}
        for item in text[text.index("(") + 1:text.index(")")].split():
            name, value = item.split("=")
            names[name] = int(value.split(":")[0], 0)
        return names

    while index < len(source):
        text = source[index].strip()
        if not text or text.startswith(";"):
            pass
        elif text.startswith("SeverityNames="):
            severities = names_list(text)
        elif text.startswith("LanguageNames="):
            languages = names_list(text)
        elif text.startswith("MessageId="):
            message_id, severity = int(text.split("=", 1)[1], 0), 0
        elif text.startswith("Severity="):
            severity = severities[text.split("=", 1)[1]]
        elif text.startswith(("SymbolicName=", "MessageIdTypedef=")):
            pass
        elif text.startswith("Language="):
            if message_id is None:
                raise Unreadable("%s: text before any MessageId" % path)
            body = []
            index += 1
            while index < len(source) and source[index] != ".":
                body.append(source[index])
                index += 1
            lines.append(line(languages[text.split("=", 1)[1]], severity << 30 | message_id, "utf-16",
                              "\n".join(body)))
        else:
            raise Unreadable("%s: line %d not understood: %s" % (path, index + 1, text))
        index += 1
    return sorted(lines)


def main(arguments):
    try:
        if len(arguments) == 2 and arguments[0] == "--mc":
            lines = source_lines(arguments[1])
        elif len(arguments) == 1:
            lines = sorted(program_lines(arguments[0]))
        else:
            print("usage: message_table.py PROGRAM.exe | --mc FILE.mc", file=sys.stderr)
            return 64
    except (Unreadable, OSError, UnicodeDecodeError, struct.error) as problem:
        print("%s: %s" % (arguments[-1], problem), file=sys.stderr)
        return 1
    for each in lines:
        print(each)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

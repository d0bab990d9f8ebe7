#!/usr/bin/env python3
"""Writes the door's sample files into data/: a fictional BBS list, the menus, the
documents and a local PCBOARD.SYS. Run by hand; the output is committed.

Every system in the list is made up: names are built from word lists, every number is
in the 555-01xx range kept for fiction.
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
CRLF = b"\r\n"

# Area codes with the state they belonged to in the early nineties.
AREAS = [
    ("201", "NJ"), ("202", "DC"), ("203", "CT"), ("205", "AL"), ("206", "WA"), ("212", "NY"),
    ("213", "CA"), ("214", "TX"), ("215", "PA"), ("216", "OH"), ("301", "MD"), ("303", "CO"),
    ("305", "FL"), ("312", "IL"), ("313", "MI"), ("314", "MO"), ("404", "GA"), ("415", "CA"),
    ("502", "KY"), ("503", "OR"), ("504", "LA"), ("602", "AZ"), ("612", "MN"), ("614", "OH"),
    ("615", "TN"), ("617", "MA"), ("702", "NV"), ("703", "VA"), ("713", "TX"), ("801", "UT"),
    ("804", "VA"), ("813", "FL"), ("816", "MO"), ("904", "FL"), ("916", "CA"), ("919", "NC"),
]
TYPES = "ABCDGOPQSTWX"
MODEMS = "HVUFM"
FIRST = ["Amber", "Basalt", "Copper", "Drifting", "Electric", "Foggy", "Granite", "Hollow",
         "Iron", "Jade", "Kestrel", "Lunar", "Midnight", "Northern", "Orchard", "Pewter",
         "Quiet", "Rusty", "Silver", "Tidal", "Umber", "Velvet", "Willow", "Yonder", "Zephyr"]
SECOND = ["Lantern", "Harbor", "Junction", "Outpost", "Attic", "Depot", "Crossing", "Foundry",
          "Mill", "Tavern", "Beacon", "Workshop", "Archive", "Signal", "Garden", "Station",
          "Hideout", "Exchange", "Library", "Cellar"]
SUFFIX = ["BBS", "Online", "Net", "Board", "Systems", "Link", "Hub"]
SYSOPS = ["R. Pellham", "J. Okonkwo", "M. Varga", "D. Lindqvist", "A. Castellanos", "T. Nakashima",
          "K. Brennan", "S. Oduya", "L. Marchetti", "P. Haverford", "E. Solberg", "G. Abernathy",
          "N. Whitcombe", "H. Tennberg", "C. Ruvalcaba", "B. Quillan"]
NOTES = ["Files", "Echomail", "Games", "Ham radio", "Genealogy", "Programming", "Chess",
         "Astronomy", "Model trains", "Cooking", "Writers", "Adventure games", "Shareware",
         "Amateur science", "Music", "Local chat"]
LONG_NOTES = [
    "Two nodes; new callers get full access after a voice call, weekends are busiest",
    "Runs a nightly echomail exchange with eleven other systems and keeps ten years of logs",
    "Home of the regional shareware authors' group; uploads credited two to one this month",
]


def list_line(rng, number):
    area, state = rng.choice(AREAS)
    phone = "%s-555-01%02d" % (area, number % 100)
    name = "%s %s %s" % (rng.choice(FIRST), rng.choice(SECOND), rng.choice(SUFFIX))
    kind = rng.choice(TYPES)
    nine = "9" if rng.random() < 0.4 else " "
    modems = "".join(rng.choice(MODEMS + " ") for _ in range(2))
    if nine == "9" and modems == "  ":
        modems = "V "
    notes = rng.choice(SYSOPS) + ", " + rng.choice(NOTES)
    # 1-12 phone, 14-15 state, 17-44 name, 46 type, 51 9600, 52-53 modems, 55- notes
    line = "%-12s %-2s %-28.28s %s    %s%-2s %s" % (phone, state, name, kind, nine, modems, notes)
    assert line[0:3] == area and line[13:15] == state and line[45] == kind
    assert line[50] == nine and line[51:53] == modems
    return line[:78].rstrip()


def usbbs_list():
    rng = random.Random(1993)
    out = [
        "Tolmec's BBS List -- sample edition for the Tolmec Door",
        "All systems, names and numbers below are fictional (555-01xx).",
        "",
        "Number       St Name                         T    9MM Sysop, interests",
        "------------ -- ---------------------------- -    --- --------------------------",
    ]
    for n in range(320):
        line = list_line(rng, n)
        if n % 97 == 40:
            line = line + "; " + LONG_NOTES[(n // 97) % len(LONG_NOTES)]
            assert len(line) > 79
        out.append(line)
        if n % 80 == 79:
            out += ["", "-- more --", "x"]
    out += ["", "End of list."]
    return CRLF.join(s.encode("ascii") for s in out) + CRLF


def at(row, col=1):
    return b"\x1b[%d;%dH" % (row, col)


def menu_ans():
    c = lambda s: b"\x1b[" + s.encode() + b"m"
    top = b"\xc9" + b"\xcd" * 76 + b"\xbb"
    bottom = b"\xc8" + b"\xcd" * 76 + b"\xbc"
    title = "TOLMEC DOOR  -  Main Menu".center(76).encode()
    rows = [
        (5, "A", "Search by telephone area code", "S", "Search by two-letter state"),
        (6, "M", "Search by modem type", "T", "Search by BBS software type"),
        (7, "B", "Systems with 9600 bit/s", "V", "Read the whole list"),
        (8, "I", "Instructions", "G", "Colour on or off"),
        (10, "X", "Leave the door, back to the board", None, None),
    ]
    out = b"\x1b[0m\x1b[2J" + at(1) + c("1;34;40") + top + at(2) + b"\xba" + c("1;33") + title + c("1;34") + b"\xba"
    out += at(3) + bottom
    for row, k1, t1, k2, t2 in rows:
        out += at(row, 5) + c("1;37") + b"(" + c("1;33") + k1.encode() + c("1;37") + b") " + c("0;36") + t1.encode()
        if k2:
            out += at(row, 43) + c("1;37") + b"(" + c("1;33") + k2.encode() + c("1;37") + b") " + c("0;36") + t2.encode()
    out += at(12, 5) + c("0;32") + b"Add NS after I or V to read without pauses, as in:  I NS"
    out += at(14, 1) + c("1;34") + b"\xc4" * 79
    out += c("0") + at(16, 1)
    return out


def menu_asc():
    lines = [
        "",
        "                      TOLMEC DOOR  -  Main Menu",
        "  -----------------------------------------------------------------------",
        "",
        "    (A) Search by telephone area code      (S) Search by two-letter state",
        "    (M) Search by modem type               (T) Search by BBS software type",
        "    (B) Systems with 9600 bit/s            (V) Read the whole list",
        "    (I) Instructions                       (G) Colour on or off",
        "",
        "    (X) Leave the door, back to the board",
        "",
        "    Add NS after I or V to read without pauses, as in:  I NS",
        "  -----------------------------------------------------------------------",
        "",
    ]
    return CRLF.join(s.encode() for s in lines) + CRLF


INTRO = """\
Tolmec's BBS List
=================

The pages that follow are the whole list, one system to a line.  Each line
gives the number to dial, the state, the name of the system, a one-letter code
for the software it runs, a 9 when it answers at 9600 bit/s, and up to two
letters for the kinds of modem it takes.  The sysop and the topics the board
is known for close the line.

Press N at the More prompt to skip to the end, or NS to read without pauses.
"""

END = """\
That was the whole list.

Know a board that is missing, or one that has gone quiet?  Leave a message to
the sysop on the main board and it goes into the next edition.
"""

INST = """\
How to use the Tolmec Door
==========================

The door keeps a list of bulletin-board systems and finds the ones you are
after.  At the "Command?" prompt type one letter and press Enter.  Upper or
lower case does not matter.

  A  Area code.  Type the three digits of a telephone area code, for example
     703, and the door lists every system in that area.

  S  State.  Type the two-letter postal code of a state, for example VA.

  M  Modem type.  A chart of modem codes comes up; type one letter from it.
     The door lists the systems that take that kind of modem.

  T  BBS type.  A chart of BBS programs comes up; type one letter from it to
     list the systems that run that program.

  B  9600 bit/s.  Answer Y to list every system that answers at 9600 bit/s.
     That is a long list.

  V  View.  Shows the introduction, the whole list, and a closing page.

  I  Instructions.  This text.

  G  Graphics.  Turns colour and screen control on or off.  Use it when the
     menu looks like a jumble of brackets and numbers on your screen.

  X  Exit.  Back to the board.

Paging
------
A long listing stops when your screen is full.

  In a search the door asks "More: (Y)es or (N)o?".  Type Y and Enter for the
  next page, or N and Enter to stop the search.

  While you read the list or this text, the door asks "More:".  Press Enter or
  Y to go on, N to stop, or NS to read the rest without stopping.

You can also ask for a whole document without pauses by adding NS to the
command, as in "I NS".

Ctrl-K stops a page that is being sent; Ctrl-S pauses it and any key goes on.

If you sit at a prompt for five minutes the door hangs up, so that the line
is free for the next caller.  The time you have left on the board counts
while you are here.
"""


def text(s):
    return s.replace("\n", "\r\n").encode("ascii")


def pcboard_sys():
    """A local call in the newer layout: connect speed Local, graphics on."""
    def field(s, width):
        return s.encode().ljust(width)[:width]
    im = b"-1" + b" 0" + b" 0" + b" 0" + b" "          # display, printer, page bell, alarm, sysop next
    im += b"-1" + b"Y" + b"N"                          # error corrected (9-10), graphics, node chat
    im += field("38400", 5) + field("Local", 5)        # open speed, connect speed
    im += struct.pack("<h", 17)                        # record number
    im += field("MORGAN", 15) + field("MARIGOLD", 12)  # first name, password
    im += struct.pack("<hh", 1170, -12)                # logon 19:30, 12 minutes used today
    im += field("19:30", 5)
    im += struct.pack("<hh", 60, 2048)                 # minutes allowed, download limit
    im += bytes([0]) + bytes([1, 0, 0, 0, 0]) + bytes([1, 0, 0, 0, 0])
    im += struct.pack("<hh", 0, 0)                     # added minutes, credit
    im += field("", 4) + field("MORGAN TREADWELL", 25)
    im += struct.pack("<h", 48) + bytes([1])           # minutes left, node
    im += field("04:00", 5) + b" 0" + b" 0"            # event time, active, slide
    im += bytes(4) + b"0" + b"  "                      # message number, port digit (none)
    assert len(im) == 128 and im[114:115] == b":"
    return im


def main():
    os.makedirs(DATA, exist_ok=True)
    files = {
        "USBBS.LST": usbbs_list(),
        "menu.ans": menu_ans(),
        "menu.asc": menu_asc(),
        "intro.lst": text(INTRO),
        "end.lst": text(END),
        "inst.doc": text(INST),
        "PCBOARD.SYS": pcboard_sys(),
    }
    for name, data in files.items():
        with open(os.path.join(DATA, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

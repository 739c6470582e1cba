#!/usr/bin/env python3
"""Reads an `strace -f -y -e trace=openat,open,close,fcntl` log and names every close of a
descriptor of an SQLite file while the same process holds a POSIX lock on that file: on Linux
that close drops the process's locks, SQLite's included. Exit 1 when there is one.

    strace -f -y -qq -e trace=openat,open,close,fcntl,clone,clone3,fork,vfork -o LOG PROGRAM ...

POSIX locks belong to the process, so the threads strace names are mapped to it through the
clone calls.
    sperrenwache.py LOG
"""
import re
import sys
from collections import defaultdict

ZEILE = re.compile(r'^(\d+)\s+(?:<\.\.\. )?(\w+)[( ](.*)$')
ERGEBNIS = re.compile(r'= (\d+)\s*$')
FD = re.compile(r'(\d+)<([^>]*)>')
SPERRE = re.compile(r'F_SETLKW?, \{l_type=(F_RDLCK|F_WRLCK|F_UNLCK), l_whence=SEEK_SET, '
                    r'l_start=(\d+), l_len=(\d+)')


def main(log):
    # pid -> path -> {start: len} of the ranges locked
    sperren = defaultdict(lambda: defaultdict(dict))
    fehler = []
    prozess = {}  # thread -> process
    klont = {}  # thread -> CLONE_THREAD of its unfinished clone
    offen = {}  # thread -> arguments of its unfinished fcntl
    with open(log, errors='replace') as f:
        for zeile in f:
            m = ZEILE.match(zeile)
            if not m:
                continue
            tid, ruf, rest = m.groups()
            pid = prozess.setdefault(tid, tid)
            if ruf in ('clone', 'clone3', 'fork', 'vfork'):
                if 'resumed>' in zeile:
                    faden = klont.pop(tid, False)
                else:
                    faden = 'CLONE_THREAD' in rest
                    if rest.rstrip().endswith('<unfinished ...>'):
                        klont[tid] = faden
                        continue
                e = ERGEBNIS.search(zeile)
                if e:
                    prozess[e.group(1)] = pid if faden else e.group(1)
                continue
            if ruf == 'fcntl':
                if 'resumed>' in zeile:
                    if tid not in offen:
                        continue
                    rest = offen.pop(tid) + ' ' + rest
                elif rest.rstrip().endswith('<unfinished ...>'):
                    offen[tid] = rest
                    continue
                fd = FD.match(rest)
                s = SPERRE.search(rest)
                if not fd or not s or not re.search(r'= 0\s*$', rest):
                    continue
                pfad = fd.group(2)
                art, start, laenge = s.group(1), int(s.group(2)), int(s.group(3))
                bereiche = sperren[pid][pfad]
                if art == 'F_UNLCK':
                    if laenge == 0 and start == 0:
                        bereiche.clear()
                    else:
                        for b in [b for b in bereiche if start <= b < start + laenge]:
                            del bereiche[b]
                else:
                    bereiche[start] = laenge
            elif ruf == 'close':
                fd = FD.match(rest)
                if not fd:
                    continue
                pfad = fd.group(2)
                if sperren[pid].get(pfad):
                    fehler.append(zeile.strip())
                    # The kernel dropped them; counting on would only repeat the finding.
                    sperren[pid][pfad].clear()
    for z in fehler:
        print('close under a lock:', z)
    return 1 if fehler else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))

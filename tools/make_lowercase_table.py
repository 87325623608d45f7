#!/usr/bin/env python3
"""Prints the table of ombrel/core/lowercase.cpp: the Unicode simple lower-case
mapping as runs {first, last, delta, stride}, from Python's own Unicode data.
Paste the output between the braces of `runs` when the Unicode version moves."""
import unicodedata

mapping = {}
for cp in range(0x110000):
    lower = chr(cp).lower()
    if len(lower) == 1 and lower != chr(cp):
        mapping[cp] = ord(lower)
# The one letter whose full mapping has two characters: its simple mapping.
mapping[0x130] = 0x69

runs = []
points = sorted(mapping)
i = 0
while i < len(points):
    first = points[i]
    delta = mapping[first] - first
    dense = i
    while (dense + 1 < len(points) and points[dense + 1] == points[dense] + 1
           and mapping[points[dense + 1]] - points[dense + 1] == delta):
        dense += 1
    sparse = i
    while (sparse + 1 < len(points) and points[sparse + 1] == points[sparse] + 2
           and mapping[points[sparse + 1]] - points[sparse + 1] == delta):
        sparse += 1
    if sparse > dense:
        runs.append((first, points[sparse], delta, 2))
        i = sparse + 1
    else:
        runs.append((first, points[dense], delta, 1))
        i = dense + 1

print(f"    // Unicode {unicodedata.unidata_version}")
line = "   "
for first, last, delta, stride in runs:
    entry = f" {{0x{first:X}, 0x{last:X}, {delta}, {stride}}},"
    if len(line) + len(entry) > 100:
        print(line)
        line = "   "
    line += entry
print(line)

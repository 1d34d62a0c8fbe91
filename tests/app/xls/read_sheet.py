#!/usr/bin/python3
# Prints what xlrd (an independent reader) finds in a workbook: the sheet
# names on the first line (joined by "|"), then each row of the named sheet
# on a line of its own, its cell texts joined by tabs.
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_name(sys.argv[2])
out = ["|".join(book.sheet_names())]
out += ["\t".join(str(cell.value) for cell in sheet.row(r)) for r in range(sheet.nrows)]
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))

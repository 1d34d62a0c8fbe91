#!/usr/bin/python3
# Makes the blacklist workbooks the import tests read, with xlwt (Debian
# package python3-xlwt), a writer independent of ours. Run it in this
# folder; the files are committed, so the tests do not need xlwt.
import xlwt


def workbook(sheets, name):
    book = xlwt.Workbook(encoding="utf-8")
    for title, rows in sheets:
        sheet = book.add_sheet(title)
        for r, cells in enumerate(rows):
            for c, value in enumerate(cells):
                if value is not None:
                    sheet.write(r, c, value)
    book.save(name)


# Rows 2 and 5 empty, a number, a Chinese text, and another sheet in front.
workbook([("Other", [["不是黑名单", "x"]]),
          ("BlackList", [["A1234567"], [], ["B7654321"], [12345678], [None], ["冠字号AB12345"]])],
         "blacklist_with_gaps.xls")
workbook([("Sheet1", [["A1234567"]])], "no_blacklist_sheet.xls")
workbook([("BlackList", [["A1234567"], ["B7654321", "C1"], ["D1"]])], "two_columns.xls")
workbook([("BlackList", [["A1234567"], ["ABCDEFGHIJKLMNOP"], ["D1"]])], "long_row.xls")
workbook([("BlackList", [])], "empty_sheet.xls")
# Rows too long before a row of two cells: the long rows are told, then the format.
workbook([("BlackList", [["ABCDEFGHIJKLMNOP"], ["A1234567"], ["ABCDEFGHIJKLMNOPQ"], ["B7654321", "C1"], ["D1"]])],
         "long_rows_then_two_columns.xls")

# Copyright: 2026 zelmo_flash maintainers
# GNU General Public License v2.0 or later (see COPYING or https://www.gnu.org/licenses/gpl-2.0.txt)
"""How each node of a fleet ended, in one line an operator reads, and the
fleet as a table and a CSV file:

- fleet_row(result, node): the row of a node from the flash module's
  result (or from a stand-in such as {'outcome': 'not reached', 'message':
  ...}), with its line.
- fleet_rows(nodes, hostvars): the rows of the play's nodes, a node that
  was never tried included.
- fleet_table(rows) and fleet_csv(rows): the rows as aligned text lines and
  as CSV text.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import csv
import io
import os

GOOD = ("updated", "up to date", "matches", "differs")
COLUMNS = ("node", "outcome", "message", "tnc", "tries", "file", "board", "time", "backup")
NOT_TRIED = {"outcome": "not tried", "message": "the play stopped before this node's batch"}


def short(fingerprint):
    return fingerprint[:12] if fingerprint else "none"


def tnc_of(result):
    """A board whose firmware was started runs; one that was never reset is as it was."""
    if result.get("firmware_started"):
        return "TNC running"
    return "TNC in its bootloader" if result.get("tries") else "TNC untouched"


def reason(result):
    """What went wrong, in a line: a crash is told by its last line."""
    text = result.get("message") or result.get("msg") or ""
    if text.startswith("Traceback") or "MODULE FAILURE" in text:
        lines = (result.get("module_stderr") or result.get("stderr") or text).strip().splitlines()
        return lines[-1] if lines else text
    return text.splitlines()[0] if text else ""


def fleet_row(result, node):
    result = result or {}
    outcome = result.get("outcome") or ("not reached" if result.get("unreachable") else "failed")
    message = "" if outcome in GOOD else reason(result)
    head = outcome
    if result.get("skipped") and outcome == "up to date":
        message = "by its last report of %s" % result.get("time")
        head = "up to date (%s)" % message
    elif message:
        head = "%s: %s" % (outcome, message)
    tries = int(result.get("tries") or 0)
    row = dict(node=node, outcome=outcome, message=message,
               tnc=tnc_of(result), tries=tries,
               file=short((result.get("file") or {}).get("code_sha256")),
               board=short((result.get("board") or {}).get("code_sha256")),
               time=result.get("time") or "",
               backup=os.path.basename(result.get("backup_file") or ""))
    row["line"] = "%s: %s — %s — %d %s — file %s, board %s" % (
        node, head, row["tnc"], tries, "try" if tries == 1 else "tries", row["file"], row["board"])
    row["good"] = outcome in GOOD
    row["against_file"] = bool(result.get("against_file"))
    return row


def fleet_rows(nodes, hostvars):
    rows = []
    for node in nodes:
        row = hostvars[node].get("zelmo_result")
        rows.append(row if row else fleet_row(NOT_TRIED, node))
    return rows


def fleet_table(rows):
    columns = [column for column in COLUMNS if column != "message"]
    widths = dict((c, max([len(c)] + [len(str(row[c])) for row in rows])) for c in columns)
    lines = ["  ".join(c.ljust(widths[c]) for c in columns).rstrip()]
    for row in rows:
        lines.append("  ".join(str(row[c]).ljust(widths[c]) for c in columns).rstrip())
        if row["message"]:
            lines.append("    " + row["message"])
    return lines


def fleet_csv(rows):
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(COLUMNS)
    for row in rows:
        writer.writerow([row[column] for column in COLUMNS])
    return text.getvalue()


class FilterModule(object):
    def filters(self):
        return dict(fleet_row=fleet_row, fleet_rows=fleet_rows, fleet_table=fleet_table,
                    fleet_csv=fleet_csv)

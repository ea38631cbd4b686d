#!/usr/bin/python
# Copyright: 2026 zelmo_flash maintainers
# GNU General Public License v2.0 or later (see COPYING or https://www.gnu.org/licenses/gpl-2.0.txt)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: flash
short_description: Brings a TNC board's firmware in line with an Intel HEX file
version_added: "1.0.0"
description:
  - Runs C(zelmo_flash) on the managed node against one board, over a serial
    port or an I2C bus, and reads the JSON report it leaves (C(--report)).
  - The board is written only when it differs from the file, so running the
    task again changes nothing. Changed is reported only when the program
    wrote the board (its outcome C(updated)).
  - In check mode the program looks and changes nothing (C(--check --start));
    changed when the board differs from the file. A board that holds a whole
    firmware, the file's or another, is started again, so the TNC stays on
    the air; only one whose last update was interrupted, or a blank one,
    waits in its bootloader until it is updated (C(firmware_started) is false).
  - The program ends by itself. C(attempts) bounds the wait for a board that
    never answers, and C(retries) runs the whole update again after a passing
    fault.
  - The units named in C(service) (a KISS daemon, a packet switch, a serial
    login prompt) are stopped right before the program runs and started
    again right after it, whatever its outcome, each only if it was active;
    in check mode too, since a check needs the port. Pausing them is no
    change. Only C(systemctl is-active), C(stop) and C(start) are used.
    Between pausing and starting them again, SIGHUP, SIGINT and SIGTERM do
    not stop the module; they are noted in a warning.
  - Nothing is disturbed before the module knows it can go on. A port that
    another run of this module is flashing fails the task at once ("PORT is
    still being flashed by an earlier run"; a lock in C(/run/lock)). The
    program must be there, the HEX file must be one it accepts (C(zelmo_flash
    --inspect); a refused file fails the task with the program's message,
    naming the file as I(hex_name)), and the folders of I(report) and
    I(backup_dir) must take a new file; only then are the units paused and
    the board reset.
  - Run it detached from the controller's connection (C(async) with C(poll)),
    so that a dropped SSH session, a Ctrl-C or a killed C(ansible-playbook)
    never stops it, and the units, the board, the backup and the report end
    as the module ends them. Check mode cannot be combined with C(async);
    use I(check) on a task whose C(check_mode) is false instead.
options:
  port:
    description:
      - The serial port of the board, a device path such as C(/dev/ttyAMA0)
        or C(/dev/ttyUSB0), or a port number as C(zelmo_flash) takes it.
      - Exactly one of I(port) and I(i2c_bus) is given.
    type: str
  i2c_bus:
    description:
      - The number of the I2C bus, the text after C(/dev/i2c-).
      - Needs I(i2c_address).
    type: str
  i2c_address:
    description:
      - The board's 7-bit I2C slave address, 1 to 127, decimal or C(0x) hex.
    type: str
  hex_file:
    description:
      - The Intel HEX file of the firmware, on the managed node.
    type: path
    required: true
  hex_name:
    description:
      - The name of the HEX file as the operator knows it (the controller's
        file), put in the place of I(hex_file) in the messages.
    type: str
  check:
    description:
      - Look only, as in check mode (C(--check --start)), for a task that
        runs outside check mode (C(async)); changed when the board differs.
    type: bool
    default: false
  skip_current:
    description:
      - Leave the board and the units alone when the last report in
        I(report) says that the run ended with the board holding this file's
        code, its EEPROM in line with the file (unless I(keep_eeprom)) and
        its firmware started; the outcome is then C(up to date) and
        C(skipped) is true.
      - It can be wrong when the board was flashed since by other means.
    type: bool
    default: false
  keep_eeprom:
    description:
      - Never write the board's data EEPROM, so that the station's settings
        stay (C(--keep-eeprom)).
    type: bool
    default: false
  start:
    description:
      - Start the firmware also when the board is found up to date (C(--start)),
        so that a node whose board is current never stays off the air in the
        bootloader. A board that was written is always started.
    type: bool
    default: true
  retries:
    description:
      - After a passing fault, run the whole update again, up to this many
        more times (C(--retries)), 0 to 100.
    type: int
    default: 2
  attempts:
    description:
      - Give up after this many unanswered handshakes on the serial link, about
        5.2 seconds each (C(--attempts)), 1 to 2147483647, so that a silent
        board ends the task.
    type: int
    default: 3
  service:
    description:
      - The systemd units that may hold the board's port, paused for the run.
    type: list
    elements: str
    default: []
  backup:
    description:
      - Keep what the board held before this run in I(backup_dir) as
        C(PORT-YYYYmmddTHHMMSS.hex) (the port's last name, or
        C(i2c-BUS-ADDRESS); the time in UTC, when the module began), written
        there by the program before it changes anything, and kept only when
        the board was written. An earlier backup is never replaced. Never in
        check mode.
    type: bool
    default: false
  backup_dir:
    description:
      - The folder on the node for the backups; made when missing.
    type: path
    default: /var/lib/zelmo_flash/backups
  report:
    description:
      - The run's JSON report, written by the program into this file on the
        node (a temporary file when not given). It says C(running) while the
        run goes on.
    type: path
  trace:
    description:
      - Write a log of every byte on the wire to this file on the node
        (C(--trace)). Not written in check mode.
    type: path
  executable:
    description:
      - The path of C(zelmo_flash) on the node. By default it is found on the
        PATH.
    type: path
notes:
  - Needs C(zelmo_flash) 0.0.0.2 with C(--inspect) and the report's
    C(board_written) on the node.
  - The user the task runs as must be allowed to open the port or the bus
    and to stop and start the units (root, through C(become)).
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
author:
  - zelmo_flash maintainers
"""

EXAMPLES = r"""
- name: Update the board on the node's UART, its KISS daemon paused, to its end whatever
    happens to the controller
  zelmo.tnc.flash:
    port: /dev/ttyAMA0
    hex_file: /var/tmp/tnc.hex
    hex_name: tnc.hex
    service: [ax25-kiss.service]
    backup: true
    report: /var/tmp/zelmo_flash/report.json
  async: 3600
  poll: 2
  register: tnc

- name: Update the board on I2C bus 1 and keep its settings
  zelmo.tnc.flash:
    i2c_bus: "1"
    i2c_address: 0x20
    hex_file: /var/tmp/tnc.hex
    keep_eeprom: true

- name: Show what the board holds now
  ansible.builtin.debug:
    msg: "{{ tnc.outcome }}: {{ tnc.board.code_sha256 }}"
"""

RETURN = r"""
status:
  description: The exit status of C(zelmo_flash) (0 the board holds the file, 1 failed, 2 a check found it different).
  returned: when the program ran
  type: int
  sample: 0
outcome:
  description:
    - How the run ended, C(updated), C(up to date), C(matches), C(differs),
      C(refused) (the HEX file was refused; nothing was disturbed) or
      C(failed).
  returned: always
  type: str
  sample: updated
against_file:
  description:
    - True when the ending speaks against the file rather than the node
      (the file was refused, or the board was written and did not end
      verified).
  returned: when the program ran
  type: bool
skipped:
  description: True when I(skip_current) left the node alone.
  returned: when the node was skipped
  type: bool
board_written:
  description: True when an EEPROM write, the erase or a block write went out.
  returned: when the program left a report
  type: bool
differs:
  description: True when the board did not hold the file as the run found it (C(updated) or C(differs)).
  returned: when the program left a report
  type: bool
  sample: false
firmware_started:
  description:
    - True when the run request was sent, so the board runs its firmware;
      false leaves it waiting in its bootloader, off the air. (The report's
      C(started), renamed, since C(started) and C(finished) are the words of
      C(async).)
  returned: always
  type: bool
  sample: true
message:
  description: The text the run ended with, its first line; null when it ended well.
  returned: when the program left a report
  type: str
  sample: Timeout writing to Flash
time:
  description: When the run began, UTC, ISO 8601.
  returned: when the program left a report
  type: str
  sample: "2026-12-11T17:02:03Z"
tries:
  description: The handshakes begun, 1 plus the retries used.
  returned: when the program left a report
  type: int
  sample: 1
eeprom_bytes_written:
  description: EEPROM bytes written and acknowledged.
  returned: when the program left a report
  type: int
  sample: 5
blocks_written:
  description: Code blocks written and acknowledged.
  returned: when the program left a report
  type: int
  sample: 3
file:
  description:
    - The HEX file, C(name) as given, C(code_sha256), the fingerprint of its
      application region, and C(eeprom_sha256), that of its EEPROM bytes.
  returned: when the program left a report
  type: dict
  sample: {"name": "/var/tmp/tnc.hex", "code_sha256": "d2d50766...", "eeprom_sha256": "c46c9747..."}
board:
  description:
    - C(code_sha256), the fingerprint of the board's application region as
      last read in full, null when it is not known (no full read came, or
      the board changed after it); equal to the file's when the board holds
      its code. C(eeprom_sha256) likewise for its EEPROM.
  returned: when the program left a report
  type: dict
  sample: {"code_sha256": "d2d50766...", "eeprom_sha256": "c46c9747..."}
link:
  description: C(kind) (serial or i2c), C(device), C(address) (I2C) of the board.
  returned: when the program left a report
  type: dict
  sample: {"kind": "serial", "device": "/dev/ttyAMA0", "address": null}
seconds:
  description: The run's wall time.
  returned: when the program left a report
  type: float
  sample: 23.846
version:
  description: The version of C(zelmo_flash) that ran.
  returned: when the program left a report
  type: str
  sample: 0.0.0.2
backup_file:
  description: The backup kept on the node, when one was.
  returned: when I(backup) kept one
  type: str
  sample: /var/lib/zelmo_flash/backups/ttyAMA0-20261211T170203.hex
paused:
  description: The units that were stopped for the run and started again.
  returned: always
  type: list
  elements: str
  sample: [ax25-kiss.service]
cmd:
  description: The command that ran.
  returned: when the program ran
  type: list
  elements: str
stdout:
  description: What the program printed.
  returned: when the program ran
  type: str
stderr:
  description: What the program printed on stderr.
  returned: when the program ran
  type: str
"""

import datetime
import fcntl
import json
import os
import re
import signal
import tempfile

from ansible.module_utils.basic import AnsibleModule

ARGUMENT_SPEC = dict(
    port=dict(type="str"),
    i2c_bus=dict(type="str"),
    i2c_address=dict(type="str"),
    hex_file=dict(type="path", required=True),
    hex_name=dict(type="str"),
    check=dict(type="bool", default=False),
    keep_eeprom=dict(type="bool", default=False),
    start=dict(type="bool", default=True),
    retries=dict(type="int", default=2),
    attempts=dict(type="int", default=3),
    service=dict(type="list", elements="str", default=[]),
    backup=dict(type="bool", default=False),
    backup_dir=dict(type="path", default="/var/lib/zelmo_flash/backups"),
    report=dict(type="path"),
    skip_current=dict(type="bool", default=False),
    trace=dict(type="path"),
    executable=dict(type="path"),
)

# The program's own ranges, checked before anything runs.
RANGES = dict(retries=(0, 100), attempts=(1, 2147483647))
GOOD = ("updated", "up to date", "matches", "differs")


def looking(module):
    """A check: in check mode, or asked for by the module's option (async
    tasks cannot run in check mode)."""
    return module.check_mode or module.params["check"]


def members(report):
    """The report's members as the task returns them. Its "started" is
    firmware_started: "started" and "finished" are async's own words."""
    result = dict(report)
    result["firmware_started"] = bool(result.pop("started", False))
    return result


def fail(module, text, report=None, **result):
    """Ends the task, before the board was touched or with what the run left;
    the report's members say which, its message the text's first line."""
    report = dict(report or dict(outcome="failed", tries=0), message=text.splitlines()[0])
    module.fail_json(msg=text, **dict(result, **members(report)))


def check_ranges(module):
    for name, (low, high) in RANGES.items():
        if not low <= module.params[name] <= high:
            fail(module, "%s must be %d to %d, not %d" % (name, low, high, module.params[name]))


def link_arguments(module):
    """The three arguments that name the link, as the program takes them."""
    params = module.params
    if params["port"] is not None:
        return [params["port"], "0"]
    try:
        address = int(params["i2c_address"], 0)
    except ValueError:
        address = 0
    if not 1 <= address <= 127:
        fail(module, "i2c_address must be 1 to 127, not %s" % params["i2c_address"])
    return [params["i2c_bus"], str(address)]


def link_name(module, link):
    """The port's last name, or i2c-BUS-ADDRESS: for the lock and the backup."""
    if module.params["port"] is not None:
        return os.path.basename(link[0].rstrip("/")) or link[0]
    return "i2c-%s-0x%02x" % (link[0], int(link[1]))


def hold_port(module, name):
    """One flash of a port at a time: a second run that meets the first fails at once."""
    port = module.params["port"] or "I2C bus %s address %s" % (
        module.params["i2c_bus"], module.params["i2c_address"])
    folder = "/run/lock" if os.access("/run/lock", os.W_OK) else tempfile.gettempdir()
    path = os.path.join(folder, "zelmo_flash-%s.lock" % re.sub(r"[^A-Za-z0-9_.-]", "_", name))
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        holder = os.read(fd, 32).decode(errors="replace").strip() or "unknown"
        fail(module, "%s is still being flashed by an earlier run (pid %s); nothing was done"
             % (port, holder))
    os.ftruncate(fd, 0)
    os.write(fd, str(os.getpid()).encode())
    return fd


def program_of(module):
    program = module.params["executable"] or module.get_bin_path("zelmo_flash")
    if not program or not os.access(program, os.X_OK):
        fail(module, "zelmo_flash is not installed on the node (%s)"
             % (program or "not on the PATH"))
    return program


def read_report(path):
    try:
        with open(path) as report:
            return json.load(report)
    except (OSError, ValueError, TypeError):
        return None


def named(module, text):
    """A text of the program's with the node's copy of the file under the operator's name."""
    name = module.params["hex_name"]
    return text.replace(module.params["hex_file"], name) if name and text else text


def inspect(module, program):
    """The file as a run would read it, before anything is disturbed."""
    params = module.params
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "inspected.json")
        args = [program, "--report", path]
        if looking(module):
            args.append("--check")
        status, stdout, stderr = module.run_command(args + ["--inspect", params["hex_file"]])
        report = read_report(path)
    if report is None:
        fail(module, named(module, (stderr or stdout or "zelmo_flash --inspect failed").strip()))
    if status != 0:
        fail(module, named(module, report["message"]), report, against_file=True)
    return report


def writable_folder(module, folder, what):
    """The folder made if need be and proved by a file written into it."""
    try:
        os.makedirs(folder, mode=0o750, exist_ok=True)
        with tempfile.TemporaryFile(dir=folder):
            pass
    except OSError as error:
        fail(module, "%s %s is not a writable folder: %s" % (what, folder, error.strerror or error))


def current_by_report(module, inspected):
    """The last report says the board holds this file, in line, and runs it."""
    last = read_report(module.params["report"]) or {}
    file_, board = inspected["file"], last.get("board") or {}
    eeprom_in_line = (module.params["keep_eeprom"] or file_["eeprom_sha256"] is None
                      or board.get("eeprom_sha256") == file_["eeprom_sha256"])
    if (last.get("status") == 0 and last.get("started") and eeprom_in_line
            and board.get("code_sha256") == file_["code_sha256"]):
        return last
    return None


def backup_path(module, name):
    """PORT-YYYYmmddTHHMMSS.hex in backup_dir, a name no earlier backup has."""
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%S")
    base = os.path.join(module.params["backup_dir"], "%s-%s" % (name, stamp))
    path, number = base + ".hex", 1
    while os.path.exists(path):
        path, number = "%s-%d.hex" % (base, number), number + 1
    return path


def command(module, program, link, report, save):
    params = module.params
    args = [program, "--attempts", str(params["attempts"]),
            "--retries", str(params["retries"]), "--report", report]
    if looking(module):
        # Looks, and leaves the board running whatever whole firmware it holds.
        args += ["--check", "--start"]
    else:
        if params["start"]:
            args.append("--start")
        if save:
            args += ["--save", save]
        if params["trace"]:
            args += ["--trace", params["trace"]]
    if params["keep_eeprom"]:
        args.append("--keep-eeprom")
    # After "--" a file name or port that starts with a dash is not an option.
    return args + ["--"] + link + [params["hex_file"]]


class HeldStops(object):
    """SIGHUP, SIGINT and SIGTERM noted, not obeyed, while the units are paused:
    whoever stops the module then would leave the node's daemon stopped."""

    SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)

    def __enter__(self):
        self.noted = []
        self.saved = dict((number, signal.signal(number, self.note)) for number in self.SIGNALS)
        return self

    def note(self, number, frame):
        self.noted.append(number)

    def __exit__(self, *exception):
        for number, handler in self.saved.items():
            signal.signal(number, handler)
        return False


class Services(object):
    """The units that hold the port: paused for the run, each only if active."""

    def __init__(self, module):
        self.module = module
        self.units = module.params["service"]
        self.systemctl = module.get_bin_path("systemctl", required=True) if self.units else None
        self.paused = []

    def systemctl_run(self, verb, unit):
        return self.module.run_command([self.systemctl, verb, unit])

    def pause(self):
        """The failure's text, after the units paused so far are started again."""
        for unit in self.units:
            if self.systemctl_run("is-active", unit)[0] != 0:
                continue
            status, out, err = self.systemctl_run("stop", unit)
            if status != 0:
                return ["systemctl stop %s failed: %s" % (unit, (err or out).strip())] + self.resume()
            self.paused.append(unit)
        return []

    def resume(self):
        """Starts every paused unit; the failures, as text."""
        failures = []
        for unit in self.paused:
            status, out, err = self.systemctl_run("start", unit)
            if status != 0:
                failures.append("systemctl start %s failed: %s" % (unit, (err or out).strip()))
        return failures


def hints(stderr):
    """The program's hint lines: who else holds the port, and its unit."""
    return [line for line in stderr.splitlines() if line.startswith("zelmo_flash: ")]


def summary(report, hex_file):
    outcome = report["outcome"]
    if outcome == "differs":
        text = "The board differs from %s" % hex_file
    elif outcome == "updated":
        text = "The board now holds %s" % hex_file
    else:
        text = "The board holds %s" % hex_file
    return text + ("; its firmware was started" if report["started"] else "; it waits in its bootloader")


def keep_backup(module, report, save):
    """A backup only of a board that was written; the reason when it could not be kept."""
    if not save or not os.path.exists(save):
        return None, None
    try:
        if not report.get("board_written"):
            os.unlink(save)
            return None, None
        os.chmod(save, 0o640)
    except OSError as error:
        return save, "the backup %s could not be kept: %s" % (save, error.strerror or error)
    return save, None


def flash(module, program, link, name):
    """Pauses the units, runs the program, starts them again: what the run left."""
    params = module.params
    report_path = params["report"] or os.path.join(module.tmpdir, "report.json")
    writable_folder(module, os.path.dirname(os.path.abspath(report_path)), "the report's folder")
    save = None
    if params["backup"] and not looking(module):
        writable_folder(module, params["backup_dir"], "the backup folder")
        save = backup_path(module, name)
    args = command(module, program, link, report_path, save)
    services = Services(module)
    result = dict(cmd=args, status=1, stdout="", stderr="", paused=services.paused)
    with HeldStops() as stops:
        failures = services.pause()
        ran = not failures
        if ran:
            result["status"], result["stdout"], result["stderr"] = module.run_command(args)
            failures = services.resume()
    if stops.noted:
        module.warn("a stop (signal %s) came while the units were paused; they were started again "
                    "first" % ", ".join(str(number) for number in stops.noted))
    return read_report(report_path) if ran else None, failures, result, save


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[("port", "i2c_bus")],
        required_one_of=[("port", "i2c_bus")],
        required_together=[("i2c_bus", "i2c_address")],
        supports_check_mode=True,
    )
    params = module.params
    # Nothing is disturbed before the module knows it can go on.
    check_ranges(module)
    link = link_arguments(module)
    name = link_name(module, link)
    hold_port(module, name)
    program = program_of(module)
    inspected = inspect(module, program)
    if params["skip_current"] and params["report"] and not looking(module):
        last = current_by_report(module, inspected)
        if last:
            module.exit_json(changed=False, skipped=True, paused=[],
                             msg="up to date (by its last report of %s)" % last["time"],
                             **members(dict(last, outcome="up to date", tries=0)))
    report, failures, result, save = flash(module, program, link, name)
    if report is None:
        first = (failures or result["stderr"].strip().splitlines()
                 or result["stdout"].strip().splitlines() or ["no report"])[0]
        fail(module, first, **result)
    report["message"] = named(module, report["message"])
    status = result["status"]
    result.update(members(report))
    result["status"] = status
    result["differs"] = report["outcome"] in ("updated", "differs")
    # Changed only when the board was written; in a check, when it differs.
    result["changed"] = result["differs"] if looking(module) else bool(report.get("board_written"))
    result["against_file"] = report["outcome"] == "refused" or (
        report["outcome"] == "failed" and bool(report.get("board_written")))
    kept, lost = keep_backup(module, report, save)
    if kept:
        result["backup_file"] = kept
    if lost:
        module.warn(lost)
    if report["outcome"] not in GOOD:
        message = report["message"] or "zelmo_flash ended with status %d" % status
        fail(module, "\n".join([message] + hints(result["stderr"]) + failures), report, **result)
    if failures:
        fail(module, "\n".join(failures), dict(report, outcome="failed"), **result)
    module.exit_json(msg=summary(report, params["hex_name"] or params["hex_file"]), **result)


if __name__ == "__main__":
    main()

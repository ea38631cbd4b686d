#!/usr/bin/env bash
# The collection's example playbook as operators run it: over SSH (an sshd
# of the test's own on a spare port of 127.0.0.1-4, nothing of the
# machine's own touched), as an unprivileged user with a key, become root
# through passwordless sudo, against simulated boards, one per inventory
# host (node1-4 on 127.0.0.1-4). node1's port is also held by a stand-in
# service, named in the inventory, that reads it as a KISS daemon would;
# node4's board never answers and goes first.
#
# 1. Bare nodes: the first node gets zelmo_flash installed from the
#    packages; node4 fails alone and stops no other; node1-3 are written,
#    backed up, their lines and the fleet's table (and CSV) tell it.
# 2. A second run writes nothing; 3. with zelmo_skip_current, current nodes
#    are left alone (no frame, no unit call), one with a new file is not.
# 4. Check mode: no erase or write, boards left running, a matching board
#    unchanged, the nodes' stored files as they were.
# 5. A refused file: nothing paused, no frame to any board, the operator's
#    file named, the play stopped after the first node.
# 6. A read-only backup folder fails node1 before anything is disturbed; a
#    relative zelmo_hex is taken from the working folder, not from PWD.
# 7. ansible-playbook killed after the first block write, 8. the SSH
#    connection killed: the node finishes on its own (verified, started,
#    unit running, backup and report in place); a play that meets a node
#    still being flashed says so and sends its board nothing.
# Usage: tests/ansible/fleet_test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
user=zelmo-fleet
work=$(mktemp -d)
chmod 755 "$work"
# Ansible refuses to run in a locale that is not UTF-8.
export ANSIBLE_COLLECTIONS_PATH=$work/collections ANSIBLE_NOCOLOR=1 LC_ALL=C.UTF-8
sudoers=/etc/sudoers.d/zelmo-fleet-test
installed_before=$(dpkg-query -W -f='${Status}' zelmo-flash 2>/dev/null | grep -c "ok installed" || true)
cleanup() {
  set +e
  [ -s "$work/units/kiss.service.pid" ] && kill "$(cat "$work/units/kiss.service.pid")"
  [ -s "$work/sshd.pid" ] && kill "$(cat "$work/sshd.pid")"
  pkill -u "$user"
  kill $(jobs -p) 2>/dev/null
  mountpoint -q "$work/nodes/node1/backups" && umount "$work/nodes/node1/backups"
  rm -f "$sudoers"
  [ "$installed_before" -eq 0 ] && dpkg -r zelmo-flash >/dev/null 2>&1
  rm -rf "$work" /run/lock/zelmo_flash-*.lock
}
trap cleanup EXIT
fail() { grep -v "ASYNC POLL" "$work/play.out" 2>/dev/null; echo "FAIL: $*" >&2; exit 1; }

# The user, with a key and passwordless sudo; sudo's PATH finds the
# systemctl stand-in first.
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
usermod -p '*' "$user"  # no password, yet not locked: sshd admits its key
home=$(getent passwd "$user" | cut -d: -f6)
mkdir -p "$work/ssh" "$work/bin" "$work/units" "$home/.ssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/user_key"
cp "$work/ssh/user_key.pub" "$home/.ssh/authorized_keys"
chown -R "$user:" "$home/.ssh" "$work/ssh/user_key"
chmod 700 "$home/.ssh"
printf '%s ALL=(ALL) NOPASSWD: ALL\nDefaults:%s secure_path="%s:/usr/sbin:/usr/bin:/sbin:/bin"\n' \
  "$user" "$user" "$work/bin" >"$sudoers"
chmod 440 "$sudoers"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p /run/sshd
cat >"$work/ssh/sshd_config" <<EOF
Port $port
$(printf 'ListenAddress 127.0.0.%s\n' 1 2 3 4)
HostKey $work/ssh/host_key
PidFile $work/sshd.pid
AllowUsers $user
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
EOF
/usr/sbin/sshd -f "$work/ssh/sshd_config" -E "$work/ssh/sshd.log"
until [ -s "$work/sshd.pid" ]; do sleep 0.1; done

ansible-galaxy collection build "$root/ansible" --output-path "$work" >/dev/null
ansible-galaxy collection install -p "$work/collections" "$work"/zelmo-tnc-*.tar.gz >/dev/null 2>&1
ansible-doc -t module zelmo.tnc.flash >"$work/doc" 2>&1 || fail "ansible-doc: $(cat "$work/doc")"
grep -q "firmware_started" "$work/doc" || fail "ansible-doc shows no RETURN"
if grep -q 'O(' "$work/doc"; then fail "ansible-doc shows raw markup"; fi
# What the controller reads lies where the user may read it.
playbook=$work/update_fleet.yml
cp "$root/ansible/playbooks/update_fleet.yml" "$playbook"
packages=$work/packages
ls "$build"/packages/zelmo-flash_*_"$(dpkg --print-architecture)".deb >/dev/null 2>&1 ||
  "$root/scripts/package.sh" "$build/packages" >/dev/null
mkdir "$packages" && cp "$build"/packages/zelmo-flash_*.deb "$packages/"

# systemctl as the module calls it, for units whose process reads a port.
cat >"$work/bin/systemctl" <<EOF
#!/bin/sh
unit=$work/units/\$2
echo "\$1" >>"\$unit.calls"
case \$1 in
is-active) [ -s "\$unit.pid" ] && kill -0 "\$(cat "\$unit.pid")" 2>/dev/null ;;
stop) kill "\$(cat "\$unit.pid")" && : >"\$unit.pid" && echo stop >>"\$unit.log" ;;
start) setsid sh -c 'exec cat <"\$0" >/dev/null 2>&1' "\$(cat "\$unit.port")" & echo \$! >"\$unit.pid" && echo start >>"\$unit.log" ;;
*) exit 1 ;;
esac
EOF
chmod 755 "$work/bin/systemctl"
running() { "$work/bin/systemctl" is-active kiss.service || fail "the service is not running $1"; }

# node N's own file, hex: the demo firmware with another first letter.
variant() {
  python3 - "$root/examples/demo_firmware.hex" "$work/$1.hex" "$2" <<'EOF'
import sys
lines = open(sys.argv[1]).read().splitlines()
record = bytearray.fromhex(lines[3][1:-2])
record[4] = int(sys.argv[3])
lines[3] = ":" + (record + bytes([-sum(record) & 0xFF])).hex().upper()
open(sys.argv[2], "w").write("\n".join(lines) + "\n")
EOF
}
{
  echo "[tnc_nodes]"
  for node in 4 1 2 3; do
    silent=()
    [ "$node" -ne 4 ] || silent=(--silent c0)
    variant "node$node" $((0x40 + node))
    "$build/tools/simboard/zelmo_flash_simboard" --hex "$root/examples/demo_firmware.hex" \
      --trace "$work/board$node.trace" "${silent[@]}" >"$work/board$node.pty" &
    until [ -s "$work/board$node.pty" ]; do sleep 0.1; done
    echo "node$node ansible_host=127.0.0.$node zelmo_port=$(head -1 "$work/board$node.pty")" \
      "zelmo_hex=$work/node$node.hex zelmo_node_dir=$work/nodes/node$node" \
      "zelmo_backup_dir=$work/nodes/node$node/backups" \
      "$([ "$node" -eq 1 ] && echo "zelmo_services='[\"kiss.service\"]'")"
  done
  printf '[all:vars]\nansible_port=%s\nansible_user=%s\n' "$port" "$user"
  printf 'ansible_ssh_private_key_file=%s\nansible_python_interpreter=/usr/bin/python3\n' "$work/ssh/user_key"
  printf 'zelmo_fetch_dir=%s\nzelmo_packages_dir=%s\n' "$work/fetched" "$packages"
} >"$work/inventory.ini"
mkdir -p "$work/fetched" "$work/cwd" && chown "$user:" "$work/fetched" "$work/cwd"
head -1 "$work/board1.pty" >"$work/units/kiss.service.port"
"$work/bin/systemctl" start kiss.service

# Runs the playbook as the user, from DIR (default $work): "play [DIR] ARGS".
play_command() {
  local dir=$work
  [ "${1:-}" != "${1#/}" ] && { dir=$1; shift; }
  echo cd "$dir" "&&" env -i HOME="$home" PWD=/ PATH=/usr/bin:/bin LC_ALL=C.UTF-8 ANSIBLE_NOCOLOR=1 \
    ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_COLLECTIONS_PATH="$work/collections" \
    ansible-playbook -i "$work/inventory.ini" "$playbook" \
    $(printf '%q ' "$@")
}
play() {
  local status=0
  runuser -u "$user" -- sh -c "$(play_command "$@")" >"$work/play.out" 2>&1 || status=$?
  recap=$(sed -n '/^PLAY RECAP/,$p' "$work/play.out" | tr -s ' ' | sed 's/ : / /')
  echo "$recap" | grep -q "^node" || fail "no recap"
  return "$status"
}
line() { grep -F "\"msg\": \"$1" "$work/play.out" >/dev/null || fail "no line '$1'"; }
frames() { cat "$work"/board[1-4].trace | wc -l; }
writes() { cat "$work"/board[123].trace | cut -d' ' -f2 | grep -cE '^(01|04|20)$' || true; }
calls() { wc -l <"$work/units/kiss.service.calls"; }
table() { ls -t "$work"/fetched/fleet-*.csv | head -1; }
block_written() { # waits for a block write on board N after line COUNT
  until tail -n +"$2" "$work/board$1.trace" | grep -q '^[0-9]* 01 '; do sleep 0.1; done
}
finished() { # waits for node N's flash to end on its own: its board started, its unit back
  for _ in $(seq 300); do
    [ "$(tail -1 "$work/board$1.trace" | cut -d' ' -f2-)" = 08 ] &&
      "$work/bin/systemctl" is-active kiss.service && return 0
    sleep 0.2
  done
  fail "node $1 did not finish on its own"
}
hexes() { # node N's verified board: report updated, board fingerprint the file's
  python3 -c 'import json, sys; r = json.load(open(sys.argv[1]))
sys.exit(not (r["outcome"] == "updated" and r["started"] and r["board"]["code_sha256"] == r["file"]["code_sha256"]))' \
    "$work/nodes/node$1/report.json" || fail "node $1: its report tells no verified update"
}

# 1. Bare nodes, node4's board silent and first.
[ "$installed_before" -eq 1 ] || ! dpkg -s zelmo-flash >/dev/null 2>&1 || fail "zelmo-flash is there already"
if play -e '{"zelmo_serial": [1, 3]}'; then fail "a node that was not updated did not fail the play"; fi
dpkg -s zelmo-flash >/dev/null 2>&1 || fail "the play did not install zelmo_flash"
for node in 1 2 3; do
  line "node$node: updated — TNC running — 1 try — file "
  hexes "$node"
  kept=("$work/nodes/node$node"/backups/*.hex)
  [ ${#kept[@]} -eq 1 ] && cmp -s "${kept[0]}" "$work/fetched/node$node/$(basename "${kept[0]}")" ||
    fail "node $node: no backup kept and fetched"
done
line "node4: failed: No answer from the bootloader after 3 attempts — TNC in its bootloader — 1 try"
grep -q "^node4,failed,No answer from the bootloader after 3 attempts,TNC in its bootloader,1," \
  "$(table)" || fail "node4 not in the fleet's table"
[ "$(grep -c '^node[1-3],updated,' "$(table)")" -eq 3 ] || fail "the fleet's table"
[ "$(cat "$work/units/kiss.service.log")" = "$(printf 'start\nstop\nstart')" ] || fail "node1's service: not paused for its flash"
running "after the first run"

# 2. Nothing changes on a second run.
three=(-l node1,node2,node3 -e '{"zelmo_serial": [3]}')
play "${three[@]}" || fail "second run: status $?"
for node in 1 2 3; do
  echo "$recap" | grep -q "^node$node ok=[0-9]* changed=0 unreachable=0 failed=0" || fail "second run changed node $node"
  [ "$(ls "$work/nodes/node$node/backups" | wc -l)" -eq 1 ] || fail "an unchanged run kept a backup on node $node"
done

# 3. node1 is left alone by its report; node3's file changed since its own.
variant node3 $((0x50))
before=$(wc -l <"$work/board1.trace")
calls=$(calls)
play -l node1,node3 -e '{"zelmo_serial": [2]}' -e zelmo_skip_current=true || fail "skipping run: status $?"
line "node1: up to date (by its last report of 20"
line "node3: updated — TNC running — 1 try"
[ "$(wc -l <"$work/board1.trace")" -eq "$before" ] && [ "$(calls)" -eq "$calls" ] ||
  fail "a node known to be current was touched"

# 4. Check mode with node2's file: node2 matches, the others differ; no
# board written, every one left running, the nodes' stored files kept.
writes_before=$(writes)
sums=$(md5sum "$work"/nodes/node[123]/firmware.hex)
play "${three[@]}" --check -e zelmo_hex="$work/node2.hex" || fail "check mode: status $?"
line "node2: matches — TNC running — 1 try"
line "node1: differs — TNC running — 1 try"
echo "$recap" | grep -q "^node2 ok=[0-9]* changed=0 " || fail "a matching board counted changed"
[ "$(writes)" = "$writes_before" ] || fail "check mode erased or wrote a board"
[ "$(md5sum "$work"/nodes/node[123]/firmware.hex)" = "$sums" ] || fail "check mode replaced a node's file"
for node in 1 2 3; do
  [ ! -e "$work/nodes/node$node/check.hex" ] || fail "check mode left its file on node $node"
  [ "$(tail -1 "$work/board$node.trace" | cut -d' ' -f2-)" = "08" ] || fail "check mode left board $node in its bootloader"
done
running "after check mode"

# 5. A refused file: nothing paused, no frame, the operator's file named,
# the play stopped after the first node.
printf ':02200000001FBF\n:00000001FF\n' >"$work/bad.hex"  # code at 0x1000: another board's
before=$(frames)
calls=$(calls)
if play -l node1,node2,node3 -e zelmo_hex="$work/bad.hex"; then fail "a refused file did not fail"; fi
line "node1: refused: $work/bad.hex holds code at 0x1000, beyond the application region"
[ "$(frames)" -eq "$before" ] && [ "$(calls)" -eq "$calls" ] || fail "a refused file disturbed a node"
grep -q "^node2,not tried," "$(table)" || fail "the play went on after the first node"

# 6. node1's backup folder read-only; node2's file named relative to the
# working folder, PWD saying another.
mount --bind "$work/nodes/node1/backups" "$work/nodes/node1/backups"
mount -o remount,bind,ro "$work/nodes/node1/backups"
cp "$work/node2.hex" "$work/cwd/relative.hex"
before=$(wc -l <"$work/board1.trace")
calls=$(calls)
if play "$work/cwd" -l node1,node2 -e '{"zelmo_serial": [2]}' -e zelmo_hex=relative.hex; then
  fail "a read-only backup folder did not fail its node"
fi
umount "$work/nodes/node1/backups"
line "node1: failed: the backup folder $work/nodes/node1/backups is not a writable folder: Read-only file system — TNC untouched"
[ "$(wc -l <"$work/board1.trace")" -eq "$before" ] && [ "$(calls)" -eq "$calls" ] ||
  fail "node1 was disturbed before its backup folder was found read-only"
line "node2: up to date — TNC running — 1 try"

# 7. The controller killed after the first block write; a play that meets
# the node still being flashed sends its board nothing.
variant node1 $((0x51))
before=$(wc -l <"$work/board1.trace")
setsid runuser -u "$user" -- sh -c "$(play_command -l node1)" >"$work/killed.out" 2>&1 &
controller=$!
block_written 1 "$before"
kill -9 -- -"$controller"
syncs=$(grep -c ' c0 55 aa$' "$work/board1.trace")
if play -l node1; then fail "a second flash of a node being flashed did not fail"; fi
line "node1: failed: $(head -1 "$work/board1.pty") is still being flashed by an earlier run"
finished 1
[ "$(grep -c ' c0 55 aa$' "$work/board1.trace")" -eq "$syncs" ] || fail "a second flash reached board 1"
hexes 1
[ "$(ls "$work/nodes/node1/backups" | wc -l)" -eq 2 ] || fail "node 1: no backup of the killed run"
[ "$(tail -2 "$work/units/kiss.service.log" | tr '\n' ' ')" = "stop start " ] || fail "node1's unit"

# 8. The controller's SSH connection killed after the first block write.
variant node1 $((0x52))
before=$(wc -l <"$work/board1.trace")
runuser -u "$user" -- sh -c "$(play_command -l node1)" >"$work/dropped.out" 2>&1 &
player=$!
block_written 1 "$before"
pkill -9 -P "$(cat "$work/sshd.pid")"
finished 1
wait "$player" || true
hexes 1
[ "$(ls "$work/nodes/node1/backups" | wc -l)" -eq 3 ] || fail "node 1: no backup of the dropped run"
echo "fleet test passed"

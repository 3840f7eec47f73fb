// Putting a stand-in program (tests/common/fakes) where a person's own program would lie, as the shell
// tests' install_stand_in does: a copy of `fake` as the executable file `target` (its folder made),
// whatever stood there gone first. A copy and not a link into the source tree: a round's sandbox
// hides what lies in the folders it makes private (/tmp, /var/tmp as root), and a checkout may lie
// in one.
import { chmodSync, copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { dirname } from 'node:path';

export function installStandIn(fake, target) {
  mkdirSync(dirname(target), { recursive: true });
  rmSync(target, { force: true });
  copyFileSync(fake, target);
  chmodSync(target, 0o755);
}

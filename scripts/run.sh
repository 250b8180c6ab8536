#!/usr/bin/env bash
# Installs what is missing, builds, installs the plug-in into ~/.vst3 and the factory sounds
# into the presets folder, and starts the standalone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DZEMBRIT_BUILD_TESTS=OFF -DZEMBRIT_BUILD_BENCH=OFF

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Zembrit.vst3"
cp -r "$root/build/Zembrit_artefacts/Release/VST3/Zembrit.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Zembrit.vst3"

# Factory sounds the empty slots start with; a user's own or changed files stay as they are.
bash "$root/scripts/install-factory-sounds.sh"

exec "$root/build/Zembrit_artefacts/Release/Standalone/Zembrit"

#!/usr/bin/env bash
# Installs what is missing, builds, installs the plug-in into ~/.vst3 and starts the
# standalone, which puts the factory sounds into the presets folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DZEMBRIT_BUILD_TESTS=OFF -DZEMBRIT_BUILD_BENCH=OFF

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Zembrit.vst3"
cp -r "$root/build/Zembrit_artefacts/Release/VST3/Zembrit.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Zembrit.vst3"

# The instrument itself writes the factory sounds missing from the presets folder when it
# starts (the standalone below, or the plug-in in a host); a user's own or changed files stay as
# they are.
exec "$root/build/Zembrit_artefacts/Release/Standalone/Zembrit"

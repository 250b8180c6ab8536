#!/usr/bin/env bash
# Puts the factory sounds into the presets folder: every file that is missing there is copied;
# a file that is already there (the user may have changed or replaced it) is never overwritten.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source_dir="$root/resources/factory-sounds"
if [ ! -d "$source_dir" ]; then
    echo "No factory sounds in $source_dir" >&2
    exit 1
fi

# The instrument's Documents folder: the first XDG_DOCUMENTS_DIR entry of
# ~/.config/user-dirs.dirs that names an existing folder, else ~/Documents.
documents="$HOME/Documents"
dirs_file="$HOME/.config/user-dirs.dirs"
if [ -f "$dirs_file" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        line="${line#"${line%%[![:space:]]*}"}"
        case "$line" in
            XDG_DOCUMENTS_DIR*) ;;
            *) continue ;;
        esac
        value="${line//\$HOME/$HOME}"
        value="${value#*=}"
        value="${value#"${value%%[![:space:]]*}"}"
        value="${value%"${value##*[![:space:]]}"}"
        case "$value" in \"*|\'*) value="${value:1}" ;; esac
        case "$value" in *\"|*\') value="${value%?}" ;; esac
        case "$value" in /*) ;; *) continue ;; esac
        if [ -d "$value" ]; then
            documents="$value"
            break
        fi
    done < "$dirs_file"
fi

target="$documents/Zembrit Presets/Factory Sounds"
copied=0
while IFS= read -r -d '' folder; do
    dest_folder="$target/${folder#"$source_dir"}"
    missing=()
    for file in "$folder"/*.zbdrum; do
        dest="$dest_folder/${file##*/}"
        if [ -f "$file" ] && [ ! -e "$dest" ] && [ ! -L "$dest" ]; then
            missing+=("$file")
        fi
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        mkdir -p "$dest_folder"
        cp -n -- "${missing[@]}" "$dest_folder/"
        copied=$((copied + ${#missing[@]}))
    fi
done < <(find "$source_dir" -type d -print0 | sort -z)

echo "Factory sounds: $copied new file(s) in $target"

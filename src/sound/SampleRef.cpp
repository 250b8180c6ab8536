/*
 * Identifies a slot's sample source, names it for display and stores it in a ValueTree. A source
 * is either a recipe text or a file, and a recipe takes precedence in both comparison and naming.
 * For files, rel is preferred over path where it is present, so a reference can still match when
 * the base folder sits elsewhere.
 */
#include "sound/SampleRef.h"
#include "platform/PlatformFiles.h"
#include "sound/FileFinding.h"

#include <cmath>

namespace
{
// Joins base and slot number into one property name: "samplePath" and 3 give samplePath3. Writing
// and reading must use the same bases.
juce::Identifier slotKey (const char* base, int slot)
{
    return juce::Identifier (juce::String (base) + juce::String (slot));
}
} // namespace

bool SampleRef::operator== (const SampleRef& other) const
{
    // As soon as one side has a recipe, only the recipes count, so a recipe never equals a plain
    // file.
    if (recipeText.isNotEmpty() || other.recipeText.isNotEmpty())
        return recipeText == other.recipeText;

    // rel decides only when both sides have one; otherwise the full paths are compared. Crop
    // starts may differ by less than 0.001, which absorbs rounding.
    const bool same = (rel.isNotEmpty() && other.rel.isNotEmpty()) ? rel == other.rel : path == other.path;
    return same && std::abs (cropStart - other.cropStart) < 0.001;
}

SampleRef SampleRef::fromFile (const juce::File& file, const juce::File& baseFolder, double crop)
{
    SampleRef ref;
    ref.path = file.getFullPathName();
    ref.size = zembrit::platform::fileSize (file);
    ref.cropStart = crop;

    // Only a file inside the base folder gets a rel. It is stored with '/' so that it reads the
    // same on every platform.
    if (baseFolder.getFullPathName().isNotEmpty() && file.isAChildOf (baseFolder))
        ref.rel = file.getRelativePathFrom (baseFolder).replaceCharacter (zembrit::platform::pathSeparator(), '/');
    return ref;
}

juce::String SampleRef::getFileName() const
{
    const auto parts = samplePathParts (rel.isNotEmpty() ? rel : path);
    return parts.isEmpty() ? juce::String() : parts[parts.size() - 1];
}

juce::String SampleRef::getDisplayName() const
{
    if (recipeText.isNotEmpty())
    {
        // The first name= line wins; a recipe without one falls through to the file name.
        for (const auto& line : juce::StringArray::fromLines (recipeText))
            if (line.startsWith ("name="))
                return line.fromFirstOccurrenceOf ("=", false, false).trim();
    }

    const auto fileName = getFileName();
    const int dot = fileName.lastIndexOfChar ('.');
    const auto name = dot >= 0 ? fileName.substring (0, dot) : fileName;

    // A crop start that is not a finite number shows no time rather than a wrapped one.
    if (! (cropStart >= 0.0) || ! std::isfinite (cropStart))
        return name;

    // Limited before the cast, since converting a double beyond the 64-bit range is undefined. A
    // crop of 75.9 is cut to 75 and shows as " @1:15".
    const auto seconds = (juce::int64) juce::jmin (cropStart, 1.0e15);
    return name + " @" + juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

void writeSlotSourceToState (const SampleRef& ref, juce::ValueTree& state, int slot)
{
    if (! state.isValid())
        return;

    // All five properties are written even when empty, so nothing of the slot's former source
    // remains. The nullptr means that no undo step is recorded.
    state.setProperty (slotKey ("samplePath", slot), ref.path, nullptr);
    state.setProperty (slotKey ("sampleRel", slot), ref.rel, nullptr);
    state.setProperty (slotKey ("sampleSize", slot), ref.size, nullptr);
    state.setProperty (slotKey ("sampleCrop", slot), ref.cropStart, nullptr);
    state.setProperty (slotKey ("sampleRecipe", slot), ref.recipeText, nullptr);
}

SampleRef readSlotSourceFromState (const juce::ValueTree& state, int slot)
{
    SampleRef ref;
    if (! state.isValid())
        return ref;

    // A missing property falls back to the default of a fresh SampleRef.
    ref.path = state.getProperty (slotKey ("samplePath", slot), ref.path).toString();
    ref.rel = state.getProperty (slotKey ("sampleRel", slot), ref.rel).toString();
    ref.size = (juce::int64) state.getProperty (slotKey ("sampleSize", slot), ref.size);
    ref.cropStart = (double) state.getProperty (slotKey ("sampleCrop", slot), ref.cropStart);
    ref.recipeText = state.getProperty (slotKey ("sampleRecipe", slot), ref.recipeText).toString();
    return ref;
}

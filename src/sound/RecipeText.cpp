#include "sound/RecipeText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
juce::StringArray splitLines (const juce::String& text)
{
    // "\n", "\r\n" and a lone "\r" all end a line; an empty text has no lines.
    juce::StringArray lines;
    if (text.isEmpty())
        return lines;

    auto p = text.getCharPointer();
    auto lineStart = p;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == '\n' || c == '\r')
        {
            lines.add (juce::String (lineStart, p));
            if (c == 0)
                break;
            ++p;
            if (c == '\r' && *p == '\n')
                ++p;
            lineStart = p;
            if (*p == 0)
                break; // a final line end does not open another line
            continue;
        }
        ++p;
    }
    return lines;
}

/** Reads an integer the way the C library's conversion does: optional sign, then digits up
    to the first other character; no digits read as 0. Saturates instead of overflowing. */
int readVersionNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 v = 0;
    while (p.isDigit())
    {
        v = juce::jmin ((juce::int64) std::numeric_limits<int>::max(), v * 10 + (p.getAndAdvance() - '0'));
    }
    return (int) (negative ? -v : v);
}

bool isTimeRow (const char* name)
{
    static const char* const rows[] = {
        "sweep", "hold", "decay", "subDecay", "noiseDecay", "floorLen", "m1Dec", "m2Dec", "m3Dec",
        "m4Dec", "m5Dec", "m6Dec", "metalDec", "attackDec", "burstDec", "roomDecay", "bodyDecay",
        "spacing", "burstDecay", "tailDecay", "op2Dec", "op3Dec", "op4Dec", "clickDecay",
    };
    for (auto* r : rows)
        if (std::strcmp (r, name) == 0)
            return true;
    return false;
}

bool isFrequencyRow (const char* name)
{
    static const char* const rows[] = {
        "start", "end", "tone", "bodyHz", "pitch", "bpHz", "noiseHz", "m1Hz", "m2Hz", "m3Hz", "m4Hz",
        "m5Hz", "m6Hz", "metalPitch", "p1Hz", "p2Hz", "p3Hz", "p4Hz", "noiseHP", "noiseLP", "attackHz",
    };
    for (auto* r : rows)
        if (std::strcmp (r, name) == 0)
            return true;
    return false;
}

int headerVersion (const SoundRecipe& recipe)
{
    return recipe.version <= 0 ? 1 : juce::jmin (recipe.version, SoundKind::maxVersion (recipe.kind));
}
} // namespace

namespace zembrit
{
juce::String recipeValueText (float value)
{
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";

    // A float has 24 significant bits and 10^4 = 625 x 2^4 adds 10 more, so the product
    // fits a double exactly and the rounding below sees the true tie.
    const double scaled = std::round ((double) value * 10000.0);
    if (std::abs (scaled) >= 9.0e18)
    {
        // Floats this large are whole numbers; printf prints them exactly.
        char buffer[64];
        std::snprintf (buffer, sizeof (buffer), "%.0f", (double) value);
        return juce::String (buffer) + ".0000";
    }

    const auto units = (juce::int64) scaled;
    const auto magnitude = (juce::uint64) (units < 0 ? -units : units);
    auto text = juce::String (magnitude / 10000) + "."
              + juce::String ((int) (magnitude % 10000)).paddedLeft ('0', 4);
    return units < 0 ? "-" + text : text;
}
} // namespace zembrit

bool parseRecipeText (const juce::String& text, SoundRecipe& result)
{
    const auto lines = splitLines (text);
    if (lines.isEmpty() || ! lines[0].trim().startsWith ("zbdrum"))
        return false;

    const auto& header = lines[0];
    const int rawVersion = readVersionNumber (header.substring (header.indexOf ("zbdrum") + 6).trim());

    // Keys ignore letter case; a later duplicate replaces an earlier one.
    juce::StringPairArray pairs (true);
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const int eq = line.indexOfChar ('=');
        if (eq >= 0)
            pairs.set (line.substring (0, eq).trim(), line.substring (eq + 1).trim());
    }

    const auto& keys = pairs.getAllKeys();
    const auto& values = pairs.getAllValues();
    auto find = [&keys] (const juce::String& key) { return keys.indexOf (key, true); };

    const int kindIndex = find ("kind");
    const auto kindText = kindIndex >= 0 ? values[kindIndex] : juce::String();
    int kind = SoundKind::none;
    for (int k = 0; k < SoundKind::numKinds && kind < 0; ++k)
        if (kindText == SoundKind::textName (k))
            kind = k;
    if (kind < 0)
        return false;

    const int version = juce::jlimit (1, SoundKind::maxVersion (kind), rawVersion);
    const int nameIndex = find ("name");

    SoundRecipe recipe;
    recipe.kind = kind;
    recipe.version = version;
    recipe.name = nameIndex >= 0 ? values[nameIndex] : juce::String();

    const auto& table = recipeParamTable (kind, version);
    recipe.values.reserve (table.size());
    for (const auto& row : table)
    {
        const int i = find (row.name);
        if (i < 0)
        {
            recipe.values.push_back (recipeParamFallback (row));
            continue;
        }

        // A damaged file can say "nan" or "inf", which the number reader accepts: such a
        // value must never reach an engine, so the row falls back as if it were missing.
        const double read = values[i].getDoubleValue();
        recipe.values.push_back (std::isfinite (read) ? limitToRow (row, (float) read)
                                                      : recipeParamFallback (row));
    }

    result = std::move (recipe);
    return true;
}

juce::String writeRecipeText (const SoundRecipe& recipe)
{
    juce::String text;
    text << "zbdrum " << headerVersion (recipe) << "\n"
         << "kind=" << SoundKind::textName (recipe.kind) << "\n"
         << "name=" << recipe.name << "\n";

    const auto& table = recipeParamTable (recipe.kind, recipe.version);
    for (size_t j = 0; j < recipe.values.size() && j < table.size(); ++j)
        text << table[j].name << "=" << zembrit::recipeValueText (recipe.values[j]) << "\n";

    return text;
}

SoundRecipe transformRecipe (SoundRecipe recipe, double stretch, double semitones)
{
    if (! recipe.isValid() || (std::abs (stretch - 1.0) < 1.0e-4 && std::abs (semitones) < 1.0e-4))
        return recipe;
    if (! (std::isfinite (stretch) && std::isfinite (semitones)))
        return recipe; // a broken setting must not turn every time or frequency into NaN

    const double c = std::pow (2.0, semitones / 12.0);
    const bool fm = recipe.kind == SoundKind::fm;
    const auto& table = recipeParamTable (recipe.kind, recipe.version);

    for (size_t i = 0; i < table.size() && i < recipe.values.size(); ++i)
    {
        const char* name = table[i].name;
        auto& v = recipe.values[i];

        // The FM voice's pitch sweep and click are attack details and keep their times.
        if (isTimeRow (name) && ! (fm && (std::strcmp (name, "sweep") == 0 || std::strcmp (name, "clickDecay") == 0)))
            v = (float) ((double) v * stretch);
        if (isFrequencyRow (name))
            v = (float) ((double) v * c);
    }
    return recipe;
}

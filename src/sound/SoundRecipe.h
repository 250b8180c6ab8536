#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string_view>
#include <vector>

/** The six drum kinds a recipe can describe; -1 stands for no kind (an empty recipe). */
namespace SoundKind
{
enum : int
{
    none = -1,
    kick = 0,
    snare = 1,
    clap = 2,
    closedHat = 3,
    openHat = 4,
    fm = 5,
    numKinds = 6
};

/** The name stored in recipe text ("kick", "closedhat"...); empty outside 0..5. */
juce::String textName (int kind);

/** The name shown to the user ("Kick", "Closed hh"...); empty outside 0..5. */
juce::String displayName (int kind);

/** The highest engine version a kind has: 1 for FM, 3 for the others. */
int maxVersion (int kind);
} // namespace SoundKind

/** A synthesized drum sound: kind, engine generation and one value per row of the
    parameter table that kind and version select, in table order. */
struct SoundRecipe
{
    int kind = SoundKind::none;
    int version = 3;
    std::vector<float> values;
    juce::String name;

    /** Kind 0..5 and exactly one value per table row. The version is not clamped here:
        a snare of version 7 reads through the modal table. */
    bool isValid() const;
};

/** One row of a parameter table. */
struct RecipeParamSpec
{
    const char* name;
    float min;
    float max;
    bool logScale;
    float defaultValue; // noDefault when the row has none

    static constexpr float noDefault = -1.0e9f;
};

using RecipeParamTable = std::vector<RecipeParamSpec>;

/** The immutable table of a kind and version; the empty table for a kind outside 0..5.
    Built on first use, safe to call first from any thread, valid for the module's life. */
const RecipeParamTable& recipeParamTable (int kind, int version);

/** What a row holds when a recipe does not say: its default, else the geometric middle of
    a logarithmic range or the midpoint of a linear one. */
float recipeParamFallback (const RecipeParamSpec& row);

/** A recipe of the kind and version with every row at its fallback: what a new sound of that
    kind starts from. */
SoundRecipe fallbackRecipe (int kind, int version);

/** The row's value limits: min when min > x, else the smaller of max and x. */
float limitToRow (const RecipeParamSpec& row, float x);

/** Index of the first row with exactly this name (case-sensitive), or -1. */
int findRecipeParam (const RecipeParamTable& table, std::string_view name);

/** Reads and writes a recipe's values by row name. Owns nothing; the recipe must stay
    alive and, for reading, hold one value per row. */
struct RecipeParams
{
    const RecipeParamTable& table;
    SoundRecipe& recipe;

    RecipeParams (const RecipeParamTable& t, SoundRecipe& r) : table (t), recipe (r) {}
    explicit RecipeParams (SoundRecipe& r) : RecipeParams (recipeParamTable (r.kind, r.version), r) {}

    /** The value of the first row of that name, widened; 0 for a name no row has. */
    double get (std::string_view name) const;
    float getFloat (std::string_view name) const;

    /** Stores x limited to the row, for every row of that name; nothing for an unknown name. */
    void set (std::string_view name, double x);
};

/** The value of a named row of a recipe that may not match its table (0 when the name or
    the value is missing), for engines reading a few rows by name. */
float recipeValue (const SoundRecipe& recipe, std::string_view name);

/** A generator seed made from a recipe's seed value and an engine's fixed salt; a seed
    that rounds to 0 gives the salt itself. */
std::uint32_t mixSeed (float seed, std::uint32_t salt);

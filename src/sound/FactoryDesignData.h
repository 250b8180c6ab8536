#pragma once

#include <vector>

/** The pieces the design tables are assembled from, shared by the table look-up and by the
    tool that makes the examples nobody wrote by hand. */
namespace zembrit::factory
{
/** Where an example sits in its table: its label and the engine version of its values. */
struct RecipeLayout
{
    const char* name;
    int version;
};

/** Every example of kind 0..5 in table order; empty for any other kind. */
const std::vector<RecipeLayout>& recipeLayout (int kind);

/** The values of an example written out by hand, or nullptr when the tool makes it. */
const std::vector<float>* handWrittenValues (int kind, const char* name);

/** The feature ranges of kind 0..5 (11 for the kick, 17 for the others); both empty for any
    other kind. */
void featureBounds (int kind, std::vector<double>& low, std::vector<double>& high);

/** The tool-made values of an example, or false when there are none (the tool has not been
    run for it). Lives in the tool's output file. */
bool generatedValues (int kind, const char* name, std::vector<float>& values);
} // namespace zembrit::factory

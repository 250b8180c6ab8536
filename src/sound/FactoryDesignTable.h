#pragma once

#include <vector>

/** One built-in example recipe of a design table: the engine version of its values, the
    values in the order of that kind and version's parameter table (possibly fewer: the
    designer completes them with the rows' fallbacks), and a name it carries along. */
struct FactoryRecipe
{
    int version = 3;
    std::vector<float> values;
    const char* name = "";
};

/** What the random designer draws on for one drum kind: example recipes, and for each
    measured feature of a rendered sound the range that good sounds of the kind fall in
    (11 features for the kick, 17 for the others). Kind -1 is the empty table. */
struct FactoryDesignTable
{
    int kind = -1;
    std::vector<FactoryRecipe> recipes;
    std::vector<double> featureLow, featureHigh;
};

/** The built-in table of kind 0..5, built on first use and read-only afterwards; the
    shared empty table for any other kind. */
const FactoryDesignTable& factoryDesignTable (int kind);

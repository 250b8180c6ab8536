#pragma once

#include <vector>

/** One built-in example recipe of a drum kind: the engine version its values were made for,
    one value per row of that kind and version's parameter table, and a label such as
    "01 Kick". */
struct FactoryRecipe
{
    int version = 1;
    std::vector<float> values;
    const char* name = "";
};

/** The built-in examples of one drum kind and, per measured feature of a rendered sound, the
    range that good sounds of that kind fall in (11 kick features, 17 spectrum features for
    every other kind). The empty table has kind -1, no recipes and no bounds. */
struct FactoryDesignTable
{
    int kind = -1;
    std::vector<FactoryRecipe> recipes;
    std::vector<double> featureLow, featureHigh;
};

/** The table of kind 0..5, built on the first call (safe from any thread) and never changed
    afterwards; any other kind gives the shared empty table. The same kind always gives the
    same object. */
const FactoryDesignTable& factoryDesignTable (int kind);

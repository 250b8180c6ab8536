#include "sound/SampleRef.h"

#include <cmath>

bool SampleRef::operator== (const SampleRef& other) const
{
    if (recipeText.isNotEmpty() || other.recipeText.isNotEmpty())
        return recipeText == other.recipeText;

    const bool same = (rel.isNotEmpty() && other.rel.isNotEmpty()) ? rel == other.rel : path == other.path;
    return same && std::abs (cropStart - other.cropStart) < 0.001;
}

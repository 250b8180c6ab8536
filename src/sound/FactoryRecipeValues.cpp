// Written by tools/factory-tables/GenerateFactoryTables.cpp: do not edit by hand.
#include "sound/FactoryDesignData.h"

bool zembrit::factory::generatedValues (int, const char*, std::vector<float>&)
{
    return false;
}

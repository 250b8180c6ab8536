// Makes the example recipes of the design tables that nobody wrote by hand, and the factory
// sound files of every example.
//
// For each such example it draws candidates from a fixed seed around the hand-written examples
// of the same kind and version and the row fallbacks of that table, renders each one at
// 48,000 Hz, measures it and keeps the first whose every feature lies inside the kind's
// ranges (or, when none does within the allowed tries, the candidate that scores best, which
// is reported). Values are kept at the four decimals of recipe text, so what was measured is
// what is stored and what the factory files hold.
//
// Writes src/sound/FactoryRecipeValues.cpp and resources/factory-sounds/<kind>/<name>.zbdrum
// below the source folder given as the only argument:
//     ninja zembrit_generate_factory_tables && ./zembrit_generate_factory_tables <source folder>
// The same source tree and seed always give the same output.
#include "sound/FactoryDesignData.h"
#include "sound/FactoryDesignTable.h"
#include "sound/RandomDraws.h"
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"
#include "sound/SoundFeatures.h"
#include "sound/SoundRecipe.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
constexpr std::uint32_t baseSeed = 20261221u;
constexpr int maxTries = 600;

struct Job
{
    int kind = 0;
    int index = 0;             // position in the kind's table
    const char* name = "";
    int version = 1;
};

struct Outcome
{
    std::vector<float> values;
    bool inside = false;
    double score = 0.0;
    std::vector<double> features;
};

/** A row value as a position 0..1 in its range: logarithmic rows by ratio, others linearly. */
double toUnit (const RecipeParamSpec& row, double v)
{
    if (row.max <= row.min)
        return 0.0;
    if (row.logScale)
        return std::log (juce::jmax (v, (double) row.min) / row.min) / std::log ((double) row.max / row.min);
    return (v - row.min) / (row.max - row.min);
}

double fromUnit (const RecipeParamSpec& row, double u)
{
    u = juce::jlimit (0.0, 1.0, u);
    if (row.logScale)
        return row.min * std::pow ((double) row.max / row.min, u);
    return row.min + u * (row.max - row.min);
}

double gaussian (MersenneTwister& g)
{
    // Box-Muller from two hand-made uniforms; 1 - u keeps the logarithm finite.
    const double u1 = 1.0 - randomUniform (g);
    const double u2 = randomUniform (g);
    return std::sqrt (-2.0 * std::log (u1)) * std::cos (juce::MathConstants<double>::twoPi * u2);
}

/** The value as recipe text stores it, read back: four decimals, inside its row. */
float storedValue (const RecipeParamSpec& row, double v)
{
    const auto text = zembrit::recipeValueText (limitToRow (row, (float) v));
    return limitToRow (row, std::strtof (text.toRawUTF8(), nullptr));
}

std::vector<std::vector<float>> anchorsFor (int kind, int version)
{
    std::vector<std::vector<float>> anchors;
    for (const auto& entry : zembrit::factory::recipeLayout (kind))
        if (entry.version == version)
            if (const auto* written = zembrit::factory::handWrittenValues (kind, entry.name))
                anchors.push_back (*written);

    std::vector<float> fallback;
    for (const auto& row : recipeParamTable (kind, version))
        fallback.push_back (recipeParamFallback (row));
    anchors.push_back (std::move (fallback));
    return anchors;
}

/** One candidate: `base` pulled part of the way toward `other`, then every row moved by a
    normal step of `spread` of its range. */
std::vector<float> drawCandidate (const RecipeParamTable& table, const std::vector<float>& base,
                                  const std::vector<float>& other, MersenneTwister& g, double spread)
{
    const double pull = 0.35 * randomUniform (g);

    std::vector<float> values (table.size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        const double step = gaussian (g);
        const double keep = randomUniform (g);

        if (std::strcmp (row.name, "seed") == 0)
        {
            values[i] = storedValue (row, std::floor (1.0 + keep * 999998.0));
            continue;
        }
        if (std::strcmp (row.name, "loudNorm") == 0)
        {
            values[i] = base[i]; // the kind's loudness habit is part of its character
            continue;
        }
        if (std::strcmp (row.name, "algo") == 0)
        {
            const double algo = keep < 0.7 ? (double) base[i] : std::floor (randomUniform (g) * 4.0);
            values[i] = storedValue (row, juce::jlimit (0.0, 3.0, algo));
            continue;
        }

        double u = toUnit (row, base[i]);
        u += pull * (toUnit (row, other[i]) - u);
        u += spread * step;
        values[i] = storedValue (row, fromUnit (row, u));
    }
    return values;
}

/** How far the features lie outside the ranges themselves (no margin), in range widths. */
double distanceOutside (const FactoryDesignTable& bounds, const std::vector<double>& features)
{
    double sum = 0.0;
    for (size_t k = 0; k < features.size(); ++k)
    {
        const double w = juce::jmax (bounds.featureHigh[k] - bounds.featureLow[k], 0.001);
        sum += juce::jmax (0.0, bounds.featureLow[k] - features[k]) / w + juce::jmax (0.0, features[k] - bounds.featureHigh[k]) / w;
    }
    return sum;
}

bool isAudible (const juce::AudioBuffer<float>& audio)
{
    if (audio.getNumSamples() < 64 || audio.getNumChannels() == 0)
        return false;
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* x = audio.getReadPointer (ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            if (! std::isfinite (x[i]))
                return false;
            peak = juce::jmax (peak, std::abs (x[i]));
        }
    }
    return peak > 1.0e-4f;
}

Outcome makeRecipe (const Job& job, const FactoryDesignTable& bounds)
{
    const auto& table = recipeParamTable (job.kind, job.version);
    const auto anchors = anchorsFor (job.kind, job.version);
    const size_t written = anchors.size() > 1 ? anchors.size() - 1 : 1;
    MersenneTwister g (baseSeed + (std::uint32_t) (job.kind * 1000 + job.index));

    Outcome best;
    double bestOutside = 1.0e300;

    for (int attempt = 0; attempt < maxTries; ++attempt)
    {
        // Wide first, for variety; narrower while candidates keep missing the ranges, and
        // after a while half of them start from the closest miss so far.
        const double spread = juce::jmax (0.02, 0.16 * std::pow (0.993, (double) attempt));
        const auto& writtenBase = anchors[juce::jmin (written - 1, (size_t) (randomUniform (g) * (double) written))];
        const auto& other = anchors[juce::jmin (anchors.size() - 1, (size_t) (randomUniform (g) * (double) anchors.size()))];
        const bool fromBest = attempt >= 100 && ! best.values.empty() && randomUniform (g) < 0.5;

        SoundRecipe recipe;
        recipe.kind = job.kind;
        recipe.version = job.version;
        recipe.values = drawCandidate (table, fromBest ? best.values : writtenBase, fromBest ? best.values : other, g, spread);

        const auto audio = renderRecipe (recipe, recipeRenderRate);
        if (! isAudible (audio))
            continue;

        const auto features = measureRecipeFeatures (job.kind, audio, recipeRenderRate);
        if (features.size() != bounds.featureLow.size())
            continue;

        const double outside = distanceOutside (bounds, features);
        if (outside < bestOutside)
        {
            bestOutside = outside;
            best.values = recipe.values;
            best.score = featureDistance (bounds.featureLow, bounds.featureHigh, features);
            best.inside = outside == 0.0;
            best.features = features;
        }
        if (best.inside)
            break;
    }
    return best;
}

juce::String valueLiteral (float v)
{
    // Four decimals without trailing zeros, always with a point, as a float literal.
    auto text = zembrit::recipeValueText (v);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text << "0";
    return text + "f";
}

juce::String identifierFor (int kind, const char* name)
{
    return SoundKind::textName (kind) + "_" + juce::String (name).retainCharacters ("0123456789");
}

bool writeWhole (const juce::File& file, const juce::String& text)
{
    // A stream would append to what is there.
    file.getParentDirectory().createDirectory();
    return file.replaceWithText (text, false, false, "\n");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <source folder>\n", argv[0]);
        return 2;
    }
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! root.getChildFile ("src/sound/FactoryDesignData.h").existsAsFile())
    {
        std::fprintf (stderr, "%s is not the source folder\n", argv[1]);
        return 2;
    }

    std::vector<Job> jobs;
    for (int kind = 0; kind < SoundKind::numKinds; ++kind)
    {
        const auto& layout = zembrit::factory::recipeLayout (kind);
        for (size_t i = 0; i < layout.size(); ++i)
            if (zembrit::factory::handWrittenValues (kind, layout[i].name) == nullptr)
                jobs.push_back ({ kind, (int) i, layout[i].name, layout[i].version });
    }

    std::vector<FactoryDesignTable> bounds (SoundKind::numKinds);
    for (int kind = 0; kind < SoundKind::numKinds; ++kind)
    {
        bounds[(size_t) kind].kind = kind;
        zembrit::factory::featureBounds (kind, bounds[(size_t) kind].featureLow, bounds[(size_t) kind].featureHigh);
    }

    // How the hand-written examples themselves measure, for the record.
    for (int kind = 0; kind < SoundKind::numKinds; ++kind)
    {
        for (const auto& entry : zembrit::factory::recipeLayout (kind))
        {
            const auto* written = zembrit::factory::handWrittenValues (kind, entry.name);
            if (written == nullptr)
                continue;
            SoundRecipe recipe;
            recipe.kind = kind;
            recipe.version = entry.version;
            recipe.values = *written;
            const auto features = measureRecipeFeatures (kind, renderRecipe (recipe, recipeRenderRate), recipeRenderRate);
            const auto& b = bounds[(size_t) kind];
            std::printf ("%s (hand-written): score %.4f", entry.name, featureDistance (b.featureLow, b.featureHigh, features));
            for (size_t k = 0; k < features.size() && k < b.featureLow.size(); ++k)
                if (features[k] < b.featureLow[k] || features[k] > b.featureHigh[k])
                    std::printf ("; feature %d = %.4f (%.4f to %.4f)", (int) k, features[k], b.featureLow[k], b.featureHigh[k]);
            std::printf ("\n");
        }
    }

    // Each job has its own generator, so the result does not depend on the thread count.
    std::vector<Outcome> outcomes (jobs.size());
    std::atomic<size_t> next { 0 };
    const auto workers = (unsigned) juce::jlimit (1, 8, (int) std::thread::hardware_concurrency() / 2);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t)
        threads.emplace_back ([&]
        {
            for (size_t j; (j = next.fetch_add (1)) < jobs.size();)
                outcomes[j] = makeRecipe (jobs[j], bounds[(size_t) jobs[j].kind]);
        });
    for (auto& t : threads)
        t.join();

    juce::String source;
    source << "// Written by tools/factory-tables/GenerateFactoryTables.cpp: do not edit by hand.\n"
           << "// To make it again: ninja zembrit_generate_factory_tables in the build folder, then\n"
           << "// ./zembrit_generate_factory_tables <source folder> (it also rewrites resources/factory-sounds).\n"
           << "#include \"sound/FactoryDesignData.h\"\n\n#include <cstring>\n\nnamespace\n{\n";

    int outside = 0;
    for (size_t j = 0; j < jobs.size(); ++j)
    {
        const auto& job = jobs[j];
        const auto& out = outcomes[j];
        if (out.values.empty())
        {
            std::fprintf (stderr, "%s: no audible candidate\n", job.name);
            return 1;
        }
        if (! out.inside)
        {
            ++outside;
            std::printf ("%s: best candidate scores %.4f outside the ranges", job.name, out.score);
            const auto& b = bounds[(size_t) job.kind];
            for (size_t k = 0; k < out.features.size(); ++k)
                if (out.features[k] < b.featureLow[k] || out.features[k] > b.featureHigh[k])
                    std::printf ("; feature %d = %.4f (%.4f to %.4f)", (int) k, out.features[k], b.featureLow[k], b.featureHigh[k]);
            std::printf ("\n");
        }

        source << "const float " << identifierFor (job.kind, job.name) << "[] = {";
        for (size_t i = 0; i < out.values.size(); ++i)
            source << (i % 8 == 0 ? "\n    " : " ") << valueLiteral (out.values[i]) << ",";
        source << "\n};\n\n";
    }

    source << "struct Generated\n{\n    int kind;\n    const char* name;\n    const float* values;\n    int count;\n};\n\n"
           << "const Generated generated[] = {\n";
    for (size_t j = 0; j < jobs.size(); ++j)
        source << "    { " << jobs[j].kind << ", \"" << jobs[j].name << "\", " << identifierFor (jobs[j].kind, jobs[j].name)
               << ", " << (int) outcomes[j].values.size() << " },\n";
    source << "};\n} // namespace\n\n"
           << "bool zembrit::factory::generatedValues (int kind, const char* name, std::vector<float>& values)\n{\n"
           << "    for (const auto& g : generated)\n"
           << "    {\n"
           << "        if (g.kind == kind && std::strcmp (g.name, name) == 0)\n"
           << "        {\n"
           << "            values.assign (g.values, g.values + g.count);\n"
           << "            return true;\n"
           << "        }\n"
           << "    }\n"
           << "    return false;\n"
           << "}\n";

    if (! writeWhole (root.getChildFile ("src/sound/FactoryRecipeValues.cpp"), source))
        return 1;

    // The factory sounds: every example of every kind as a recipe file in its kind's folder.
    const auto sounds = root.getChildFile ("resources/factory-sounds");
    sounds.deleteRecursively();
    for (int kind = 0; kind < SoundKind::numKinds; ++kind)
    {
        for (const auto& entry : zembrit::factory::recipeLayout (kind))
        {
            SoundRecipe recipe;
            recipe.kind = kind;
            recipe.version = entry.version;
            recipe.name = entry.name;
            if (const auto* written = zembrit::factory::handWrittenValues (kind, entry.name))
                recipe.values = *written;
            for (size_t j = 0; j < jobs.size(); ++j)
                if (jobs[j].kind == kind && std::strcmp (jobs[j].name, entry.name) == 0)
                    recipe.values = outcomes[j].values;

            const auto file = sounds.getChildFile (SoundKind::displayName (kind)).getChildFile (juce::String (entry.name) + ".zbdrum");
            if (! writeWhole (file, writeRecipeText (recipe)))
                return 1;
        }
    }

    std::printf ("%d recipes made, %d of them outside the ranges\n", (int) jobs.size(), outside);
    return 0;
}

#pragma once

#include "sound/FactoryDesignTable.h"
#include "sound/SoundRecipe.h"

#include <cstdint>
#include <functional>
#include <random>

/** The designer's draws on the caller's generator. Each consumes the generator's words in
    a fixed order, since the same seed must give the same sound on every build; none of the
    standard library's distributions is used, as their streams differ between libraries.
    One object lives through one design call: it holds the normal draw's spare value. */
class DesignRandom
{
public:
    explicit DesignRandom (std::mt19937& g) noexcept : generator (g) {}

    std::uint32_t word() noexcept { return (std::uint32_t) generator(); }

    /** Two words A then B: (B * 2^21 + floor (A / 2^11)) * 2^-53, in [0, 1). */
    double uniform() noexcept;
    double uniform (double a, double b) noexcept { return a + uniform() * (b - a); }

    /** Uniform in [0, n) without bias (multiply and reject), 1 <= n <= 2^32. */
    std::uint32_t indexBelow (std::uint64_t n) noexcept;

    /** Uniform integer in [a, b]. */
    std::int64_t integer (std::int64_t a, std::int64_t b) noexcept { return a + (std::int64_t) indexBelow ((std::uint64_t) (b - a + 1)); }

    /** Standard normal value by the polar method, the second value of a pair kept for the
        next call. */
    double normal() noexcept;

private:
    std::mt19937& generator;
    double spare = 0.0;
    bool hasSpare = false;
};

/** Chances for the floor layer of a designed sound. */
struct LayerOdds
{
    double noFloor = 0.45;   // no layer, when the base recipe's layer is not kept
    double keepFloor = 0.5;  // keep the base recipe's layer, when it has one
    double noCrackle = 0.4;  // a new layer has no crackle
    double noWidth = 0.3;    // a new layer is mono
    double midWidth = 0.2;   // a new layer of width 0.3..0.7 (else 0.8..1.0)
};

/** A table example as a recipe of the kind, its missing trailing rows at their fallbacks (a
    version-2 kick stays version 2). */
SoundRecipe completeFactoryRecipe (int kind, const FactoryRecipe& example);

/** A version-2 kick with its 15 values becomes version 3: the floor rows appended with no
    layer, then the remaining rows' fallbacks. Anything else comes back unchanged. */
SoundRecipe upgradeKickRecipe (const SoundRecipe& recipe, int kind);

/** A new sound of the table's kind: up to 24 candidates varied from the table's recipes
    (mixed with a peer, spread by the peers' own spread and `amount`), each rendered and
    measured, the one nearest the table's feature ranges kept. An FM table without recipes
    hands over to designFmRecipe; any other empty table gives the empty recipe (kind -1).
    The result is named "Syn <kind> <1000..9999>". Takes up to a few hundred milliseconds:
    call it on a job of its own, never on the audio or message thread. A job that may be
    cancelled passes shouldStop, asked before each candidate: once it says true the best
    candidate so far comes back at once. */
SoundRecipe designNewRecipe (const FactoryDesignTable& table, std::mt19937& generator, float amount,
                             const LayerOdds& odds, const std::function<bool()>& shouldStop = {});

/** A variation of `current`: up to 12 candidates with every unprotected row moved by the
    table's spread times `amount`, the nearest to the ranges kept (an FM sound without a
    table takes the first candidate unheard). An invalid recipe, or an empty table for a
    kind other than FM, comes back unchanged; otherwise the result is renamed. */
SoundRecipe tweakRecipe (const FactoryDesignTable& table, const SoundRecipe& current, std::mt19937& generator,
                         float amount, const std::function<bool()>& shouldStop = {});

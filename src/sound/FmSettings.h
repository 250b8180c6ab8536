#pragma once

/** A realtime FM sound in engine units, carried by a slot's sample buffer and played by the
    voices. Only the switch exists until the FM voice is built. */
struct FmSettings
{
    bool enabled = false;
};

/*
 * Supplies the shared default clock, turning JUCE's high-resolution millisecond counter into
 * seconds.
 */
#include "ui/look/UiClock.h"

namespace
{
class SystemClock : public UiClock
{
public:
    double nowSeconds() const override { return juce::Time::getMillisecondCounterHiRes() * 0.001; }
};
} // namespace

UiClock& UiClock::system()
{
    static SystemClock clock;
    return clock;
}

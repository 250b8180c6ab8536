#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's brushed-metal ground (resources/MetalTexture.jpg), decoded once through the
    framework's image cache with the system libjpeg. An invalid image when the embedded bytes
    cannot be decoded; the editor then paints its gradient alone. Message thread. */
juce::Image metalTexture();

/** The embedded JPEG's bytes, as linked into the binary. */
const void* metalTextureData();
int metalTextureSize();

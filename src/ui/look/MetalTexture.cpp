#include "ui/look/MetalTexture.h"

#include "BinaryData.h"

const void* metalTextureData() { return BinaryData::MetalTexture_jpg; }
int metalTextureSize() { return BinaryData::MetalTexture_jpgSize; }

juce::Image metalTexture()
{
    // The cache keeps the decoded image under a hash of the bytes, so every window after the
    // first draws without decoding again.
    return juce::ImageCache::getFromMemory (metalTextureData(), metalTextureSize());
}

#pragma once

#include "image/memory_image.h"

#include <cstdint>

// The memory image as Write and Compare take it: its bytes, its length and its state, copied when
// the operation is posted. The operation reads only this copy on the session's thread, so the front
// end's image may be edited, loaded or replaced meanwhile without a lock, and what the chip gets is
// the image as it stood at the click.
class ImageCopy {
public:
    ImageCopy() = default;
    explicit ImageCopy(const MemoryImage &image)
        : Image(image.Image), ImageLength(image.ImageLength), imageValid_(image.ImageValid()),
          outputPending_(image.OutputPending()) {}

    ImageBytes Image{};
    std::uint32_t ImageLength = 0;

    bool ImageValid() const { return imageValid_; }
    bool OutputPending() const { return outputPending_; }

private:
    bool imageValid_ = false;
    bool outputPending_ = false;
};

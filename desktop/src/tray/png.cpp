/*
 * Decodes PNG bytes into an RGBA Icon with libpng's simplified API, freeing the image state on
 * either failure.
 */
#include "tray/png.hpp"

#include <png.h>

#include <string>

namespace rulvo_desktop_lib::tray {

rulvo_platform::Result<rulvo_platform::Icon> decode_png(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        std::string message = std::string("could not read the image: ") + image.message;
        png_image_free(&image);
        return rulvo_platform::fail(std::move(message));
    }
    // Requesting RGBA makes PNG_IMAGE_SIZE four bytes per pixel, so 36 by 36 needs 5184 bytes.
    image.format = PNG_FORMAT_RGBA;
    rulvo_platform::Icon icon;
    icon.width = image.width;
    icon.height = image.height;
    icon.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows.
    if (png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr) == 0) {
        std::string message = std::string("could not decode the image: ") + image.message;
        png_image_free(&image);
        return rulvo_platform::fail(std::move(message));
    }
    return icon;
}

}  // namespace rulvo_desktop_lib::tray

// Pictures of the screen and the measures the scenarios assert on.
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>

#include "desktop.h"

namespace kvs::desktop {

// Right and bottom edges are exclusive: 10x10 at (0,0) and 10x10 at (6,8) share 4x2 at (6,8).
// Rectangles that only touch or lie apart give size 0, never a negative one, so loops over the
// result do nothing.
Rect Rect::Intersect(const Rect& other) const {
  const int left = std::max(x, other.x);
  const int top = std::max(y, other.y);
  const int r = std::min(right(), other.right());
  const int b = std::min(bottom(), other.bottom());
  if (r <= left || b <= top) return {left, top, 0, 0};
  return {left, top, r - left, b - top};
}

// Each channel is compared on its own, and a difference equal to the tolerance still counts as
// near. The subtraction is done in int, so it can go below zero.
bool Rgb::Near(Rgb other, int tolerance) const {
  return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
         std::abs(b - other.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, Point p) { return out << "(" << p.x << "," << p.y << ")"; }

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

std::ostream& operator<<(std::ostream& out, Rgb c) {
  // int{} makes the channels print as numbers; a stream would write 8-bit values as characters.
  return out << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}

// Negative sizes become 0. The buffer is sized from the clamped members, which must therefore be
// declared before rgb_.
Image::Image(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      rgb_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3) {}

Rgb Image::Pixel(int x, int y) const {
  if (!Bounds().Contains({x, y})) throw std::out_of_range("pixel outside the image");
  // Rows follow each other without padding, three bytes a pixel: in an image 10 wide, (2,1) starts
  // at (1 * 10 + 2) * 3 = 36.
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x) * 3;
  return {rgb_[at], rgb_[at + 1], rgb_[at + 2]};
}

void Image::SetPixel(int x, int y, Rgb c) {
  if (!Bounds().Contains({x, y})) throw std::out_of_range("pixel outside the image");
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x) * 3;
  rgb_[at] = c.r;
  rgb_[at + 1] = c.g;
  rgb_[at + 2] = c.b;
}

// Parts outside the image are cut off, not filled, so the result can be smaller than r: 20 wide
// from x -5 gives 15, and its column 0 is the image's column 0.
Image Image::Crop(const Rect& r) const {
  const Rect c = r.Intersect(Bounds());
  Image out(c.width, c.height);
  for (int y = 0; y < out.height_; ++y) {
    for (int x = 0; x < out.width_; ++x) out.SetPixel(x, y, Pixel(c.x + x, c.y + y));
  }
  return out;
}

bool Image::SavePng(const std::string& path) const {
  if (width_ == 0 || height_ == 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // Cairo returns a surface object even on failure, and it is released like any other.
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height_; ++y) {
    // The stride is in bytes and may exceed four times the width, so the row is found in bytes
    // before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width_; ++x) {
      const Rgb c = Pixel(x, y);
      // RGB24 keeps a pixel in a native 32-bit word with the top byte unused: (255,128,0) becomes
      // 0xFF8000.
      row[x] = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    }
  }
  // Cairo must be told of pixels written behind its back, as it had to be flushed before they were
  // touched.
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

Rgb Image::MeanColour(const Rect& r) const {
  const Rect c = r.Intersect(Bounds());
  // Leaves before the division by the pixel count, which would be 0.
  if (c.empty()) return {};
  unsigned long long sum[3] = {0, 0, 0};
  for (int y = c.y; y < c.bottom(); ++y) {
    for (int x = c.x; x < c.right(); ++x) {
      const Rgb p = Pixel(x, y);
      sum[0] += p.r;
      sum[1] += p.g;
      sum[2] += p.b;
    }
  }
  const unsigned long long n = static_cast<unsigned long long>(c.width) * static_cast<unsigned long long>(c.height);
  // Adding n / 2 rounds to the nearest value: a sum of 5 over 2 pixels gives 3, not 2.
  return {static_cast<std::uint8_t>((sum[0] + n / 2) / n), static_cast<std::uint8_t>((sum[1] + n / 2) / n),
          static_cast<std::uint8_t>((sum[2] + n / 2) / n)};
}

double Image::Fraction(const Rect& r, const std::function<bool(Rgb)>& test) const {
  const Rect c = r.Intersect(Bounds());
  if (c.empty()) return 0.0;
  std::size_t hits = 0;
  for (int y = c.y; y < c.bottom(); ++y) {
    for (int x = c.x; x < c.right(); ++x) hits += test(Pixel(x, y)) ? 1 : 0;
  }
  // Divides by the clipped area, so parts of r outside the image do not lower the fraction.
  return static_cast<double>(hits) / (static_cast<double>(c.width) * c.height);
}

double Image::InkFraction(const Rect& r, int threshold) const {
  return Fraction(r, [threshold](Rgb p) { return p.Luma() < threshold; });
}

std::size_t Image::DistinctColours(const Rect& r) const {
  const Rect c = r.Intersect(Bounds());
  std::unordered_set<std::uint32_t> seen;
  for (int y = c.y; y < c.bottom(); ++y) {
    for (int x = c.x; x < c.right(); ++x) {
      const Rgb p = Pixel(x, y);
      // Packs the channels into one number, so equal colours, and only those, share a key.
      seen.insert((std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b);
    }
  }
  return seen.size();
}

bool Image::Differs(const Image& other, const Rect& r, int tolerance) const {
  // Images of different size differ whatever r is. Past this check, one clipped rectangle is valid
  // for both; an empty one finds no difference.
  if (other.width_ != width_ || other.height_ != height_) return true;
  const Rect c = r.Intersect(Bounds());
  for (int y = c.y; y < c.bottom(); ++y) {
    for (int x = c.x; x < c.right(); ++x) {
      if (!Pixel(x, y).Near(other.Pixel(x, y), tolerance)) return true;
    }
  }
  return false;
}

}  // namespace kvs::desktop

#pragma once

#include <QImage>

// A Gaussian-like blur of the image with the given sigma in device pixels, for building
// cached layers; too slow to run every frame.
QImage blurredImage(const QImage& image, double sigma);

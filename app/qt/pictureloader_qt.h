// Loading the picture display's image from a file, all or nothing: an image
// is returned only when the file could be read in full and decoded; anything
// else raises base::PlatformError with a reason that names the file.
#pragma once

#include <QImage>
#include <QString>

namespace app {

// Reads `fileName` and decodes it in any format Qt knows. An uncompressed
// bitmap ("BM") must also hold every pixel row its header declares: a
// truncated one is an error, not a partly grey picture.
QImage loadPictureFile(const QString& fileName);

}  // namespace app

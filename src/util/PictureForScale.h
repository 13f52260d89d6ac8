#pragma once
// The sharper picture for screens that show more than one pixel per point: beside
// "<name>.<ext>" a skin may hold "<name>@2x.<ext>", drawn at twice the size.

#include <QString>

// The "@2x" picture beside path when scale is above 1 and that file exists; else path.
QString PictureForScale(const QString& path, double scale);

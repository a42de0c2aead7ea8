#pragma once
// The catalogue sheet's geometry, in points (1/72 in), shared by the layout (how many
// graphics fit a page) and the drawing module that paints it.
#include "render/DotGrid.h"

namespace tagsmith::libtool::sheet {

inline constexpr double PointsPerInch = 72;
inline constexpr double Margin = 36;
inline constexpr double HeaderHeight = 28;
inline constexpr double HeaderFontSize = 10;
inline constexpr double LabelFontSize = 6.5;
inline constexpr double LabelLineHeight = 8;
inline constexpr double LabelGap = 4;
inline constexpr double CellBottomGap = 10;
inline constexpr int Columns = 6;
inline constexpr int BitmapWidth = 88;
inline constexpr int BitmapHeight = 52;
inline constexpr double DotWidth = PointsPerInch / DotsPerInchAcross;
inline constexpr double DotHeight = PointsPerInch / DotsPerInchDown;
inline constexpr double GraphicWidth = BitmapWidth * DotWidth;
inline constexpr double GraphicHeight = BitmapHeight * DotHeight;
inline constexpr double CellHeight = GraphicHeight + LabelGap + 2 * LabelLineHeight + CellBottomGap;

}  // namespace tagsmith::libtool::sheet

#include "cmaj/PatchView.h"
#include "cmaj/Patch.h"

namespace cmaj
{

PatchView::PatchView (Patch& p) : patch (p)
{
    patch.addView (*this);
}

PatchView::~PatchView()
{
    patch.removeView (*this);
}

} // namespace cmaj

// A program that needs libgcc_s, the unwinder a throw would bring in, as the
// tool must not: the check of the tool's libraries is run on it too, to show
// that it refuses libgcc_s.
#include <unwind.h>

namespace {

_Unwind_Reason_Code count_frame(_Unwind_Context*, void* frames) {
    ++*static_cast<int*>(frames);
    return _URC_NO_REASON;
}

}  // namespace

int main() {
    int frames = 0;
    _Unwind_Backtrace(count_frame, &frames);
    return frames > 0 ? 0 : 1;
}

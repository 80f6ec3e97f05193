// Forced into every source file of a build of the filter by bench/placements.sh
// (-include bench/code_padding.h -DPSTF_CODE_PADDING=N): N bytes at the start of each file's code
// that nothing runs, so that all the code after them lies elsewhere in the library. A build whose
// time does not move with N does not depend on where the link puts its loops.
#pragma once

#define PSTF_PADDING_TEXT(n) PSTF_PADDING_TEXT_OF(n)
#define PSTF_PADDING_TEXT_OF(n) #n

asm(".pushsection .text\n.fill " PSTF_PADDING_TEXT(PSTF_CODE_PADDING) ",1,0xcc\n.popsection");

// The implementation table of the file-backed image: every slot holds an
// adapter that hands the object slot, the image itself, to the typed
// operation, so that no operation is ever called through a pointer of
// another type.
#include "img/baseimg.h"
#include "img/baseimg_points.h"

namespace {

// Only declared: the specialization below is the sole definition, so a function whose first
// parameter is not BASEIMG * fails to compile when its slot is filled.
template <auto F>
struct Thunk;
// R and A... are taken from F's own signature, so each adapter keeps the operation's return type
// and remaining arguments exactly.
template <class R, class... A, R (*F)(BASEIMG *, A...)>
struct Thunk<F> {
  // The object slot arrives untyped and is cast back to the image; the cast holds only because the
  // loop at the end of FillTable_BASEIMG stores this image in every object slot.
  static R Call(void *object, A... args) { return F(static_cast<BASEIMG *>(object), args...); }
};

}  // namespace

// Puts one adapter in each of slots 0 to 49, then sets every object slot up to kSlots_IMG to b;
// the slots must be filled before the table is used.
void FillTable_BASEIMG(BASEIMG *b) {
  IMG_IMPL *t = &b->impl;
  // The slot index is the operation's place in the table: moving a line changes which operation
  // that slot reaches, as with 27 to 29 named in baseimg_points.h.
  SetSlot_IMG<0>(t, Thunk<hDestr_BASEIMG>::Call);
  SetSlot_IMG<1>(t, Thunk<hGethXGD_BASEIMG>::Call);
  SetSlot_IMG<2>(t, Thunk<hGethDAT_BASEIMG>::Call);
  SetSlot_IMG<3>(t, Thunk<hOpenSBF_BASEIMG>::Call);
  SetSlot_IMG<4>(t, Thunk<CloseSBF_BASEIMG>::Call);
  SetSlot_IMG<5>(t, Thunk<sGetIPJ_BASEIMG>::Call);
  SetSlot_IMG<6>(t, Thunk<sSetIPJ_BASEIMG>::Call);
  SetSlot_IMG<7>(t, Thunk<sGetMETA_BASEIMG>::Call);
  SetSlot_IMG<8>(t, Thunk<sSetMETA_BASEIMG>::Call);
  SetSlot_IMG<9>(t, Thunk<sGetInfo_BASEIMG>::Call);
  SetSlot_IMG<10>(t, Thunk<sSetInfo_BASEIMG>::Call);
  SetSlot_IMG<11>(t, Thunk<dQueryComp_BASEIMG>::Call);
  SetSlot_IMG<12>(t, Thunk<sOptKX_BASEIMG>::Call);
  SetSlot_IMG<13>(t, Thunk<sQueryKX_BASEIMG>::Call);
  SetSlot_IMG<14>(t, Thunk<sQueryWrite_BASEIMG>::Call);
  SetSlot_IMG<15>(t, Thunk<sQueryRender_BASEIMG>::Call);
  SetSlot_IMG<16>(t, Thunk<sQueryReverseLines_BASEIMG>::Call);
  SetSlot_IMG<17>(t, Thunk<sSetReadWriteMode_BASEIMG>::Call);
  SetSlot_IMG<18>(t, Thunk<sQueryWritePG_BASEIMG>::Call);
  SetSlot_IMG<19>(t, Thunk<sQueryScale_BASEIMG>::Call);
  SetSlot_IMG<20>(t, Thunk<sQueryPG_BASEIMG>::Call);
  SetSlot_IMG<21>(t, Thunk<sElementType_BASEIMG>::Call);
  SetSlot_IMG<22>(t, Thunk<sGetScale_BASEIMG>::Call);
  SetSlot_IMG<23>(t, Thunk<sSetRange_BASEIMG>::Call);
  SetSlot_IMG<24>(t, Thunk<hGethPG_BASEIMG>::Call);
  SetSlot_IMG<25>(t, Thunk<sGetE_BASEIMG>::Call);
  SetSlot_IMG<26>(t, Thunk<sSetE_BASEIMG>::Call);
  SetSlot_IMG<27>(t, Thunk<dGetZ_BASEIMG>::Call);
  SetSlot_IMG<28>(t, Thunk<sGetZArray_BASEIMG>::Call);
  SetSlot_IMG<29>(t, Thunk<sGetXY_BASEIMG>::Call);
  SetSlot_IMG<30>(t, Thunk<dGetParm_BASEIMG>::Call);
  SetSlot_IMG<31>(t, Thunk<lGetParm_BASEIMG>::Call);
  SetSlot_IMG<32>(t, Thunk<sGetParm_BASEIMG>::Call);
  SetSlot_IMG<33>(t, Thunk<SetParmD_BASEIMG>::Call);
  SetSlot_IMG<34>(t, Thunk<SetParmL_BASEIMG>::Call);
  SetSlot_IMG<35>(t, Thunk<sSetParm_BASEIMG>::Call);
  SetSlot_IMG<36>(t, Thunk<sCopyParm_BASEIMG>::Call);
  SetSlot_IMG<37>(t, Thunk<lNX_BASEIMG>::Call);
  SetSlot_IMG<38>(t, Thunk<lNY_BASEIMG>::Call);
  SetSlot_IMG<39>(t, Thunk<lNV_BASEIMG>::Call);
  SetSlot_IMG<40>(t, Thunk<lNE_BASEIMG>::Call);
  SetSlot_IMG<41>(t, Thunk<sReadX_BASEIMG>::Call);
  SetSlot_IMG<42>(t, Thunk<sReadY_BASEIMG>::Call);
  SetSlot_IMG<43>(t, Thunk<sReadV_BASEIMG>::Call);
  SetSlot_IMG<44>(t, Thunk<sWriteX_BASEIMG>::Call);
  SetSlot_IMG<45>(t, Thunk<sWriteY_BASEIMG>::Call);
  SetSlot_IMG<46>(t, Thunk<sWriteV_BASEIMG>::Call);
  SetSlot_IMG<47>(t, Thunk<sComputeST_BASEIMG>::Call);
  SetSlot_IMG<48>(t, Thunk<sGridToPG_BASEIMG>::Call);
  SetSlot_IMG<49>(t, Thunk<sPGToGrid_BASEIMG>::Call);
  // The table lives inside b, so these object pointers name this b; a copy of the image still
  // points at the original.
  for (int32_t k = 0; k < kSlots_IMG; ++k) t->obj[k] = b;
}

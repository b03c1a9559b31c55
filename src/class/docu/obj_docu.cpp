// The document's picture in the browser (the icon of its file type, once
// found kept with the document) and its activation: open it, or save a
// copy under a name the user chooses.
#include <cstring>

#include "ap/approtocol.h"
#include "docu/docu.h"
#include "gs/gs_string.h"
#include "c_meta/objtypes.h"
#include "port/ui/ui_backend.h"
#include "sys/sys.h"

namespace {

// The file type's icon that the desktop offers, kept by the document until
// it goes.
void ReleaseFileIcon(void *icon) { delete static_cast<ICON_GUI *>(icon); }

ICON_GUI *FileTypeIcon(const char *file) {
  if (!file || !*file) return nullptr;
  std::shared_ptr<const port::ui::Image> picture = port::ui::CurrentBackend().FileTypeIcon(file);
  if (!picture || picture->width <= 0 || picture->height <= 0) return nullptr;
  auto *icon = new ICON_GUI;
  icon->image = *picture;
  return icon;
}

}  // namespace

int16_t sGenImage_DOCU(DOCU *document, IMAGE_GUI *image) {
  TRACE_FRAME();
  Assert_SYS(document != nullptr && image != nullptr);
  if (!document->user) {
    if (ICON_GUI *icon = FileTypeIcon(document->file)) {
      document->user = icon;
      document->release = ReleaseFileIcon;
    } else {
      document->user = const_cast<ICON_GUI *>(hLoadIcon_GUI(kIconDocument_GUI));
      document->release = nullptr;
    }
  }
  image->icon = static_cast<const ICON_GUI *>(document->user);
  if (image->text && image->textSize > 0) {
    const char *type = pcDocType_DOCU(document);
    strcpy_GS(image->text, type ? type : "", image->textSize);
    strcat_GS(image->text, " document", image->textSize);
  }
  return 0;
}

int16_t sActivate_DOCU(DOCU *document, ACTIVATE_GUI *record) {
  TRACE_FRAME();
  Assert_SYS(document != nullptr && record != nullptr);
  GUIWND parent = record->parent;
  int32_t choice;  // 0 open, 1 save, anything else nothing
  if (document->resource && bIsDirectOpenResource_AP(document->ap, document->file) != 0)
    choice = 0;
  else
    choice = sOpenSaveDownloadFile_GUI(pcDocName_DOCU(document), parent);
  if (choice == 0) {
    int32_t mode = record->editable != 0 && !document->resource ? 1 : 0;
    return sOpen_DOCU(document, mode) == 0 ? 0 : 1;
  }
  if (choice != 1) return 0;
  char chosen[1040] = "";
  int16_t form = 0;
  const char forms[] = {1, 0};
  if (sGeneralFileFormExt_GUI(document->ap, "Save File As", forms, pcDocName_DOCU(document), chosen,
                              static_cast<int32_t>(sizeof chosen), 1, HelpTopic_Container::None().Text(), &form, 0, parent) != 0)
    return 0;
  return sGetFile_DOCU(document, chosen) == 0 ? 0 : 1;
}

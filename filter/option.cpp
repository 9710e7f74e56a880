// Command line of the filter.
#include "option.h"

#include <cstring>

#include "qxerror.h"
#include "qxfiletool.h"
#include "qxresource.h"

int InterpretParameters(int argc, char** argv, PjpInfo* pPjp) {
  pPjp->fpInput = stdin;
  pPjp->pszPaperInf = nullptr;
  pPjp->pszRcFile = nullptr;
  if (argc < 2) return QxError(2);

  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // The word after a switch is its path, whatever it looks like.
    if (std::strcmp(word, "-pi") == 0) {
      if (i + 1 < argc) pPjp->pszPaperInf = argv[++i];
    } else if (std::strcmp(word, "-rc") == 0) {
      if (i + 1 < argc) pPjp->pszRcFile = argv[++i];
    } else {
      if (haveInput) return QxError(2, word);
      pPjp->fpInput = std::fopen(word, "rb");
      if (!pPjp->fpInput) return QxError(1, word);
      haveInput = true;
    }
  }
  if (!pPjp->pszPaperInf || !pPjp->pszRcFile) return QxError(2);
  return 0;
}

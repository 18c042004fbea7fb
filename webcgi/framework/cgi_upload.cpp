#include "cgi_form.h"

// The multipart reader and the placing of uploads are not built yet: such a
// request is answered with nothing, as an unsupported content type is.
int cgi_multipart_road() { return 0; }

// The system module's status and language routes: log search, details and
// export, languages and page texts, the log-type catalogue and the auto
// maintenance settings.
#pragma once
#include <cstddef>
#include <cstdint>

struct json_object;

// Log search, details and export.
int on_get_log_info(const char *body);
int on_get_log_details(const char *body);
int on_download_logfile(const char *body);
int on_check_download_log(const char *body);
int on_log_search_info_cb(int count, const void *data);
int on_log_web_get_log_detail_cb(int count, const void *data); // count = bytes of text
int on_log_web_export_info_cb(int count, const void *data);
int check_log_info(json_object *body);
int log_main_type_to_index(int main_type);

// Languages and page texts.
int on_change_language(const char *body);
int check_language_info(const char *body);
int on_get_language_page(const char *query);
int on_system_noop(const char *body);

// Log-type catalogue and auto maintenance.
int on_get_log_type_list(const char *body);
int on_get_auto_maintenance(const char *body);
int on_set_auto_maintenance(const char *body);
int check_auto_maintenance(json_object *body);

export interface ApiRequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string | FormData;
  /** A read the page makes on its own (a poll, a read on return), not one the household asked for. */
  background?: boolean;
}

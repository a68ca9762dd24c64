import { describe, expect, it } from "vitest";
import { ApiError, apiErrorFrom } from "./api-client";
import { errorMessage } from "./errors";

describe("errorMessage", () => {
  it.each<[string, unknown, string]>([
    ["the server's message", new ApiError(400, "VALIDATION_ERROR", "請輸入寵物名字"), "請輸入寵物名字"],
    ["the client's text for a reply without envelope", apiErrorFrom(502, null), "請求失敗 (502)"],
    ["a network failure's own text", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["an error without a message", new Error(""), "儲存失敗"],
    ["an error whose message is blank", new Error("  "), "儲存失敗"],
    ["a thrown text", "boom", "儲存失敗"],
    ["nothing", undefined, "儲存失敗"],
  ])("%s", (_, err, shown) => {
    expect(errorMessage(err, "儲存失敗")).toBe(shown);
  });
});

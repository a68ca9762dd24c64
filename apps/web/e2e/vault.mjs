// End-to-end tests of the growth screen's clinic book and document folder against the real server.
import { api, assert, assertEqual, isApiCall, openBrowser, screenshot, waitForApi } from "./harness.mjs";
import { UPLOAD_NO_ROOM, WRITE_FAILED, refuseUpload, refuseWrite, selectPet } from "./journal.mjs";

/** A one-page PDF, small enough to write out here. */
function tinyPdf() {
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    "<< /Length 44 >>\nstream\nBT /F1 18 Tf 20 60 Td (Vault PDF) Tj ET\nendstream",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let body = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((obj, i) => {
    offsets.push(body.length);
    body += `${i + 1} 0 obj\n${obj}\nendobj\n`;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) body += `${String(off).padStart(10, "0")} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, "latin1");
}

/** A small PNG drawn by the page itself. */
async function certificatePng(page) {
  const base64 = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = 320;
    c.height = 200;
    const g = c.getContext("2d");
    g.fillStyle = "#ecfdf5";
    g.fillRect(0, 0, 320, 200);
    g.strokeStyle = "#0f766e";
    g.lineWidth = 8;
    g.strokeRect(10, 10, 300, 180);
    g.fillStyle = "#0f766e";
    g.font = "28px sans-serif";
    g.fillText("RABIES OK", 70, 110);
    return c.toDataURL("image/png").split(",")[1];
  });
  return Buffer.from(base64, "base64");
}

/** Records window.open instead of opening windows, so the links' targets can be checked. */
const recordOpens = () => {
  window.__opened = [];
  window.open = (url) => {
    window.__opened.push(String(url));
    return null;
  };
};

export const vaultTests = [
  [
    "vault: files clinics and documents, views a PDF and a picture, downloads, and forgets a half-filled form on a pet change",
    async (server) => {
      const mochi = await api(server, "POST", "/pets", { name: "文件貓", species: "cat" });
      const fu = await api(server, "POST", "/pets", { name: "文件狗", species: "dog" });
      assertEqual([mochi.status, fu.status], [201, 201], "fixture pets");
      // A household paper from a peer whose address is not one of this journal's files.
      const foreign = await api(server, "POST", "/documents", {
        doc_type: "passport",
        title: "外來文件",
        file_url: "https://files.example/evil.pdf",
      });
      assertEqual(foreign.status, 400, "unknown kinds are refused by the API");
      const outside = await api(server, "POST", "/documents", {
        doc_type: "other",
        title: "外來文件",
        file_url: "https://files.example/evil.pdf",
      });
      assertEqual(outside.status, 201, "household document with an outside address");

      const browser = await openBrowser();
      const { page } = browser;
      try {
        await page.addInitScript(recordOpens);
        await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
        await selectPet(page, "文件貓");
        await page.locator('[data-subtab="vault"]').filter({ hasText: "院所與文件" }).click();
        const book = page.locator('[data-testid="clinic-book"]');
        const folder = page.locator('[data-testid="document-folder"]');
        await book.getByText("尚未新增常用獸醫院").waitFor();

        // A name of blanks passes the browser's check but sends nothing: the one post at the end is the good one.
        let posts = 0;
        page.on("request", (r) => isApiCall(r, { method: "POST", path: "/vet-clinics" }) && (posts += 1));
        await book.getByLabel("院所名稱").fill("   ");
        await book.getByRole("button", { name: "新增獸醫院" }).click();

        await book.getByLabel("院所名稱").fill(" 森林動物醫院 ");
        await book.getByLabel("聯絡電話").fill("02-2345-6789");
        await book.getByLabel("主治醫師").fill("林醫師");
        await book.getByLabel("看診時間").fill("10:00–21:00 週三休");
        await book.getByLabel("地址").fill("台北市大安區森林路 1 號");
        await book.getByLabel("官網 / 預約網址").fill("https://vet.example/book");
        const created = waitForApi(page, { method: "POST", path: "/vet-clinics", body: { name: "森林動物醫院" } });
        await book.getByRole("button", { name: "新增獸醫院" }).click();
        const clinicReply = await created;
        assertEqual(clinicReply.status(), 201, "clinic create");
        assertEqual(posts, 1, "clinic posts for a blank name and a good one");
        assertEqual(
          Object.keys(JSON.parse(clinicReply.request().postData())),
          ["name", "phone", "primary_vet", "hours", "address", "website"],
          "clinic body keys",
        );
        await book.getByLabel("院所名稱").and(page.locator('[value=""]')).waitFor();

        // A clinic the server could not store: the form says why and keeps what was typed.
        await book.getByLabel("院所名稱").fill("夜間急診");
        await refuseWrite(page, "POST", "/vet-clinics");
        const refusedClinic = waitForApi(page, { method: "POST", path: "/vet-clinics", body: { name: "夜間急診" } });
        await book.getByRole("button", { name: "新增獸醫院" }).click();
        assertEqual((await refusedClinic).status(), 500, "refused clinic");
        const clinicRefusal = book.getByRole("alert").filter({ hasText: WRITE_FAILED });
        await clinicRefusal.waitFor();
        assertEqual(await book.getByLabel("院所名稱").inputValue(), "夜間急診", "the name after a refusal");

        // Clinics whose address is not a web link (a script, no scheme) still get the button; the opener
        // refuses them.
        const rows = book.locator('[data-testid="clinic-row"]');
        for (const [name, website] of [
          ["夜間急診", "javascript:alert(1)"],
          ["社區診所", "www.example.invalid"],
        ]) {
          await book.getByLabel("院所名稱").fill(name);
          await book.getByLabel("官網 / 預約網址").fill(website);
          await book.getByRole("button", { name: "新增獸醫院" }).click();
          await rows.filter({ hasText: name }).getByRole("button", { name: "預約 / 官網" }).click();
        }
        assertEqual(await clinicRefusal.count(), 0, "the refusal once the clinic is stored");
        // A refused link opened late would still come before the two below: their check is the firm one.
        assertEqual(await page.evaluate(() => window.__opened), [], "links opened for a script and a bare host");

        const forest = rows.filter({ hasText: "森林動物醫院" });
        await forest.getByText("營業時間：10:00–21:00 週三休").waitFor();
        await forest.getByRole("button", { name: "02-2345-6789" }).click();
        await forest.getByRole("button", { name: "預約 / 官網" }).click();
        await page.waitForFunction(() => window.__opened.length === 2);
        assertEqual(await page.evaluate(() => window.__opened), ["tel:02-2345-6789", "https://vet.example/book"], "opened links");

        // The PDF: the submit button waits for the upload.
        const submit = folder.getByRole("button", { name: "歸檔保存" });
        await folder.getByLabel("文件分類").selectOption("insurance");
        await folder.getByLabel("文件標題").fill("2026 寵物醫療保單");
        assert(await submit.isDisabled(), "filing waits for a file");
        // Refused for a full disk: the folder says why, and the typed title waits for another try.
        await refuseUpload(page);
        await folder
          .locator('[data-testid="document-file"]')
          .setInputFiles({ name: "policy.pdf", mimeType: "application/pdf", buffer: tinyPdf() });
        const refusal = folder.getByRole("alert").filter({ hasText: UPLOAD_NO_ROOM });
        await refusal.waitFor();
        await screenshot(page, "vault-upload-refused-zh-TW-light");
        assertEqual(await folder.getByLabel("文件標題").inputValue(), "2026 寵物醫療保單", "the title after a refusal");
        assert(await submit.isDisabled(), "nothing to file after a refusal");
        await folder
          .locator('[data-testid="document-file"]')
          .setInputFiles({ name: "policy.pdf", mimeType: "application/pdf", buffer: tinyPdf() });
        await folder.getByRole("button", { name: "已附檔（點擊更換）" }).waitFor();
        assertEqual(await refusal.count(), 0, "the refusal once the file is stored");
        await folder.getByLabel("有效期限（選填）").fill("2027-01-31");
        // Filing refused: the folder says why and keeps the form, the attached file included.
        await refuseWrite(page, "POST", "/documents");
        const refusedDoc = waitForApi(page, { method: "POST", path: "/documents" });
        await submit.click();
        assertEqual((await refusedDoc).status(), 500, "refused filing");
        const filingRefusal = folder.getByRole("alert").filter({ hasText: WRITE_FAILED });
        await filingRefusal.waitFor();
        await folder.getByRole("button", { name: "已附檔（點擊更換）" }).waitFor();
        assertEqual(await folder.getByLabel("文件標題").inputValue(), "2026 寵物醫療保單", "the title after a refused filing");
        const docCall = waitForApi(page, { method: "POST", path: "/documents" });
        await submit.click();
        const docReply = await docCall;
        assertEqual(docReply.status(), 201, "PDF document create");
        const sentDoc = JSON.parse(docReply.request().postData());
        assertEqual(
          [sentDoc.pet_id, sentDoc.doc_type, sentDoc.title, sentDoc.issued_date, sentDoc.expiry_date],
          [mochi.body.id, "insurance", "2026 寵物醫療保單", null, "2027-01-31"],
          "document body",
        );
        await folder.getByRole("button", { name: "上傳 PDF / 照片 *" }).waitFor();
        assertEqual(await folder.getByLabel("文件分類").inputValue(), "insurance", "the kind stays");
        assertEqual(await filingRefusal.count(), 0, "the refusal once the document is filed");

        // The picture.
        await folder.getByLabel("文件分類").selectOption("vaccine_cert");
        await folder.getByLabel("文件標題").fill("狂犬病注射證明");
        await folder
          .locator('[data-testid="document-file"]')
          .setInputFiles({ name: "rabies.png", mimeType: "image/png", buffer: await certificatePng(page) });
        await folder.getByRole("button", { name: "已附檔（點擊更換）" }).waitFor();
        await submit.click();
        const docRows = folder.locator('[data-testid="document-row"]');
        await docRows.filter({ hasText: "狂犬病注射證明" }).getByText("疫苗／狂犬病證明").waitFor();
        await docRows.filter({ hasText: "2026 寵物醫療保單" }).getByText("到期：2027-01-31").waitFor();
        assertEqual(await docRows.count(), 3, "the pet's two papers and the household one");
        await screenshot(page, "vault-zh-TW-light");

        // Viewing the PDF in a frame, with the token.
        await docRows.filter({ hasText: "2026 寵物醫療保單" }).getByRole("button", { name: "檢視" }).click();
        const viewer = page.locator('[data-testid="document-viewer"]');
        const frame = viewer.locator("iframe");
        await frame.waitFor();
        const src = await frame.getAttribute("src");
        assert(/\/api\/v1\/files\/[0-9A-Z]+\.pdf\?token=/.test(src), `PDF frame address ${src}`);
        const pdf = await page.request.get(new URL(src, page.url()).href);
        assertEqual([pdf.status(), pdf.headers()["content-type"]], [200, "application/pdf"], "the frame's file");
        await viewer.getByText("寵物保單・到期日：2027-01-31").waitFor();
        const download = page.waitForEvent("download");
        await viewer.getByRole("button", { name: "另存下載" }).click();
        assertEqual((await download).suggestedFilename(), "2026 寵物醫療保單.pdf", "download name");
        await screenshot(page, "vault-pdf-viewer-zh-TW-light");
        await viewer.click({ position: { x: 5, y: 5 } });
        await viewer.waitFor({ state: "detached" });

        // The picture shows as an image; a click inside the card keeps the viewer open.
        await docRows.filter({ hasText: "狂犬病注射證明" }).getByRole("button", { name: "檢視" }).click();
        const image = viewer.getByRole("img", { name: "狂犬病注射證明" });
        await image.waitFor();
        await page.waitForFunction(() => document.querySelector('[data-testid="document-viewer"] img')?.naturalWidth > 0);
        await image.click();
        assert(await viewer.isVisible(), "a click on the picture keeps the viewer");
        // A download the server refuses says why inside the viewer, which stays open.
        const file = /\/api\/v1\/files\/[^/?]+$/;
        await refuseWrite(page, "GET", file, { status: 404, code: "NOT_FOUND", message: "找不到該檔案" });
        const refusedFile = waitForApi(page, { path: file, query: { token: null } });
        await viewer.getByRole("button", { name: "另存下載" }).click();
        assertEqual((await refusedFile).status(), 404, "refused download");
        await viewer.getByRole("alert").filter({ hasText: "找不到該檔案" }).waitFor();
        await screenshot(page, "vault-download-refused-zh-TW-light");
        await viewer.getByRole("button", { name: "關閉" }).click();

        // A document whose file is elsewhere is shown as its address, never loaded.
        await docRows.filter({ hasText: "外來文件" }).getByRole("button", { name: "檢視" }).click();
        await viewer.locator('[data-testid="document-address"]').getByText("https://files.example/evil.pdf").waitFor();
        assertEqual(await viewer.locator("iframe, img").count(), 0, "nothing loaded for an outside address");
        assertEqual(await viewer.getByRole("button", { name: "另存下載" }).count(), 0, "no download for an outside address");
        await viewer.getByRole("button", { name: "關閉" }).click();

        // A half-filled form is not carried over to another pet.
        await folder.getByLabel("文件標題").fill("未完成");
        await folder
          .locator('[data-testid="document-file"]')
          .setInputFiles({ name: "half.pdf", mimeType: "application/pdf", buffer: tinyPdf() });
        await folder.getByRole("button", { name: "已附檔（點擊更換）" }).waitFor();
        await book.getByLabel("院所名稱").fill("半填診所");
        await selectPet(page, "文件狗");
        await folder.getByRole("button", { name: "上傳 PDF / 照片 *" }).waitFor();
        assertEqual(await folder.getByLabel("文件標題").inputValue(), "", "title after a pet change");
        assertEqual(await book.getByLabel("院所名稱").inputValue(), "", "clinic name after a pet change");
        await folder.locator('[data-testid="document-row"]').filter({ hasText: "外來文件" }).waitFor();
        assertEqual(
          await folder.locator('[data-testid="document-row"]').count(),
          1,
          "the other pet sees only the household paper",
        );

        // Deleting, back on the first pet. A delete the server could not make leaves the row with the reason.
        await selectPet(page, "文件貓");
        await refuseWrite(page, "DELETE", /\/api\/v1\/documents\/[^/?]+$/);
        const refusedRemoval = waitForApi(page, { method: "DELETE", path: /^\/api\/v1\/documents\/[^/]+$/ });
        await docRows.filter({ hasText: "外來文件" }).getByRole("button", { name: "刪除" }).click();
        assertEqual((await refusedRemoval).status(), 500, "refused document delete");
        await docRows.filter({ hasText: "外來文件" }).getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        for (const title of ["2026 寵物醫療保單", "狂犬病注射證明", "外來文件"]) {
          await docRows.filter({ hasText: title }).getByRole("button", { name: "刪除" }).click();
          await docRows.filter({ hasText: title }).waitFor({ state: "detached" });
        }
        await folder.getByText("尚未歸檔任何證件或保單").waitFor();
        await refuseWrite(page, "DELETE", /\/api\/v1\/vet-clinics\/[^/?]+$/);
        const refusedClinicRemoval = waitForApi(page, { method: "DELETE", path: /^\/api\/v1\/vet-clinics\/[^/]+$/ });
        await rows.filter({ hasText: "社區診所" }).getByRole("button", { name: "刪除" }).click();
        assertEqual((await refusedClinicRemoval).status(), 500, "refused clinic delete");
        await rows.filter({ hasText: "社區診所" }).getByRole("alert").filter({ hasText: WRITE_FAILED }).waitFor();
        for (const name of ["森林動物醫院", "夜間急診", "社區診所"]) {
          await rows.filter({ hasText: name }).getByRole("button", { name: "刪除" }).click();
          await rows.filter({ hasText: name }).waitFor({ state: "detached" });
        }
        await book.getByText("尚未新增常用獸醫院").waitFor();
      } finally {
        await browser.close();
      }
    },
  ],
  [
    "vault: looks right at desktop and phone width, light and dark",
    async (server) => {
      const pets = await api(server, "GET", "/pets");
      const pet = pets.body.find((p) => p.name === "文件貓");
      await api(server, "POST", "/vet-clinics", {
        name: "森林動物醫院",
        phone: "02-2345-6789",
        primary_vet: "林醫師",
        hours: "10:00–21:00 週三休",
        address: "台北市大安區森林路 1 號",
        website: "https://vet.example/book",
      });
      const upload = await fetch(`${server.baseUrl}/api/v1/uploads`, {
        method: "POST",
        headers: { Authorization: `Bearer ${server.token}` },
        body: (() => {
          const form = new FormData();
          form.append("file", new Blob([tinyPdf()], { type: "application/pdf" }), "policy.pdf");
          return form;
        })(),
      }).then((r) => r.json());
      await api(server, "POST", "/documents", {
        pet_id: pet.id,
        doc_type: "insurance",
        title: "2026 寵物醫療保單",
        file_url: upload.url,
        issued_date: "2026-01-01",
        expiry_date: "2027-01-31",
      });
      for (const colorScheme of ["light", "dark"]) {
        const browser = await openBrowser({ colorScheme, viewport: { width: 1280, height: 860 } });
        try {
          const { page } = browser;
          await page.goto(`${server.baseUrl}/?tab=growth&token=${server.token}`);
          await selectPet(page, "文件貓");
          await page.locator('[data-subtab="vault"]').click();
          await page.locator('[data-testid="clinic-row"]').first().waitFor();
          await page.locator('[data-testid="document-row"]').first().waitFor();
          await screenshot(page, `vault-desktop-${colorScheme}`);
          await page.setViewportSize({ width: 390, height: 844 });
          await page.locator('[data-testid="clinic-row"]').first().waitFor();
          await screenshot(page, `vault-phone-${colorScheme}`);
        } finally {
          await browser.close();
        }
      }
    },
  ],
];

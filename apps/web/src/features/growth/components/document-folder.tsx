import { FileText, FolderLock, Plus, Trash2, Upload } from "lucide-react";
import { useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { Button, IconButton } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { FailureNote } from "@/components/ui/failure-note";
import { Field, inputClass } from "@/components/ui/field";
import { failureOn, reportOnRow, reportingFailure, type RowFailure } from "@/lib/errors";
import { uploadFile } from "@/lib/image-upload";
import { useCreatePetDocument } from "../api/create-pet-document";
import { useDeletePetDocument } from "../api/delete-pet-document";
import { usePetDocuments, type PetDocumentRow } from "../api/get-pet-documents";
import { DOC_KINDS, docKindLabel } from "../vault-rules";
import { DocumentViewer } from "./document-viewer";
import { ReadGate } from "@/components/ui/read-failure";
import { readState } from "@/lib/react-query";

const ACCEPT = "image/*,.heic,.heif,.avif,.jfif,application/pdf";

export function DocumentFolder({ petId }: { petId: string }) {
  const documentsQuery = usePetDocuments(petId);
  const documents = documentsQuery.data ?? [];
  const create = useCreatePetDocument();
  const remove = useDeletePetDocument();
  const [kind, setKind] = useState<string>("insurance");
  const [title, setTitle] = useState("");
  const [issued, setIssued] = useState("");
  const [expiry, setExpiry] = useState("");
  const [fileUrl, setFileUrl] = useState("");
  const [uploading, setUploading] = useState(false);
  // Why the last upload or filing did not go through, shown in the form; why the last delete did not, on its row.
  const [formError, setFormError] = useState<string | null>(null);
  const [rowFailure, setRowFailure] = useState<RowFailure | null>(null);
  const [viewing, setViewing] = useState<PetDocumentRow | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const attach = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    if (!file) return;
    setUploading(true);
    // A refused upload keeps the file attached before and what was typed, and says why.
    const stored = await reportingFailure(setFormError, "文件上傳失敗", () => uploadFile(file));
    if (stored) setFileUrl(stored.url);
    setUploading(false);
    input.value = "";
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (title.trim() === "" || !fileUrl) return;
    // A refused filing keeps the form, the attached file included, and says why.
    void reportingFailure(setFormError, "歸檔文件失敗", async () => {
      await create.mutateAsync({
        pet_id: petId,
        doc_type: kind,
        title: title.trim(),
        file_url: fileUrl,
        issued_date: issued || null,
        expiry_date: expiry || null,
      });
      setTitle("");
      setIssued("");
      setExpiry("");
      setFileUrl("");
    });
  };

  const fileLabel = uploading ? "上傳中..." : fileUrl ? "已附檔（點擊更換）" : "上傳 PDF / 照片 *";
  return (
    <Card
      title="重要證件與保單文件夾"
      icon={<FolderLock size={18} className="text-teal-700" aria-hidden="true" />}
      testId="document-folder"
    >
      <form onSubmit={submit} className="grid gap-2 sm:grid-cols-2" aria-label="歸檔文件">
        <select className={inputClass} aria-label="文件分類" value={kind} onChange={(e) => setKind(e.target.value)}>
          {DOC_KINDS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <input
          required
          className={inputClass}
          placeholder="文件標題 *（如：2026 寵物醫療保單）"
          aria-label="文件標題"
          value={title}
          onChange={(e) => setTitle(e.target.value)}
        />
        <Field label="核發日期（選填）">
          <input type="date" className={inputClass} value={issued} onChange={(e) => setIssued(e.target.value)} />
        </Field>
        <Field label="有效期限（選填）">
          <input type="date" className={inputClass} value={expiry} onChange={(e) => setExpiry(e.target.value)} />
        </Field>
        <input
          ref={fileInput}
          type="file"
          accept={ACCEPT}
          className="hidden"
          data-testid="document-file"
          onChange={(e) => void attach(e)}
        />
        {/* Beside the button, not in the screen's banner: on a phone the folder sits far below it. */}
        <FailureNote message={formError} className="sm:col-span-2" />
        <Button variant="secondary" disabled={uploading} onClick={() => fileInput.current?.click()}>
          <Upload size={16} aria-hidden="true" />
          {fileLabel}
        </Button>
        <Button type="submit" disabled={create.isPending || !fileUrl || title.trim() === ""}>
          <Plus size={16} aria-hidden="true" />
          歸檔保存
        </Button>
      </form>
      <ReadGate read={readState(documentsQuery)}>
        {documents.length === 0 ? (
          <p className="mt-4 rounded-xl bg-slate-50 px-4 py-6 text-center text-sm text-slate-500">尚未歸檔任何證件或保單</p>
        ) : (
          <ul className="mt-3 divide-y divide-slate-100">
            {documents.map((doc) => (
              <li key={doc.id} className="flex flex-wrap items-start gap-3 py-3" data-testid="document-row">
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="rounded-full bg-indigo-50 px-2 py-0.5 text-xs font-medium text-indigo-700">
                      {docKindLabel(doc.doc_type)}
                    </span>
                    <span className="min-w-0 break-words font-semibold text-slate-900">{doc.title}</span>
                  </div>
                  {(doc.issued_date || doc.expiry_date) && (
                    <div className="mt-1 flex flex-wrap gap-x-3 text-xs text-slate-500">
                      {doc.issued_date && <span>核發：{doc.issued_date}</span>}
                      {doc.expiry_date && <span className="text-amber-700">到期：{doc.expiry_date}</span>}
                    </div>
                  )}
                </div>
                <Button variant="secondary" size="sm" onClick={() => setViewing(doc)}>
                  <FileText size={14} aria-hidden="true" />
                  檢視
                </Button>
                <IconButton
                  label="刪除"
                  tone="danger"
                  size="md"
                  onClick={() =>
                    void reportingFailure(reportOnRow(setRowFailure, doc.id), "刪除文件失敗", () => remove.mutateAsync(doc.id))
                  }
                >
                  <Trash2 size={16} />
                </IconButton>
                <FailureNote message={failureOn(rowFailure, doc.id)} className="basis-full" />
              </li>
            ))}
          </ul>
        )}
      </ReadGate>
      {viewing && <DocumentViewer document={viewing} onClose={() => setViewing(null)} />}
    </Card>
  );
}

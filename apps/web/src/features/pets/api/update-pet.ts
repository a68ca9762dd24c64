import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { petsQueryOptions } from "@/lib/api/get-pets";
import type { PetWithSummary } from "@/lib/types/pet";
import type { PetPayload } from "../pet-form";

export type PetUpdate = Partial<PetPayload> & { status?: "active" | "archived" };

export const updatePet = ({ id, changes }: { id: string; changes: PetUpdate }) =>
  apiRequest<PetWithSummary>(`/api/v1/pets/${encodeURIComponent(id)}`, { method: "PATCH", body: jsonBody(changes) });

export function useUpdatePet() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: updatePet,
    onSuccess: () => queryClient.invalidateQueries({ queryKey: petsQueryOptions().queryKey }),
  });
}

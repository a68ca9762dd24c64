import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest, jsonBody } from "@/lib/api-client";
import { petsQueryOptions } from "@/lib/api/get-pets";
import type { PetWithSummary } from "@/lib/types/pet";
import type { PetPayload } from "../pet-form";

export const createPet = (payload: PetPayload) =>
  apiRequest<PetWithSummary>("/api/v1/pets", { method: "POST", body: jsonBody(payload) });

export function useCreatePet() {
  const queryClient = useQueryClient();
  return useWriteMutation({
    mutationFn: createPet,
    // Returned so that the mutation settles only once the list holds the new pet.
    onSuccess: () => queryClient.invalidateQueries({ queryKey: petsQueryOptions().queryKey }),
  });
}
